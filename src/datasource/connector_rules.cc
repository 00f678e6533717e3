/*
 * Builds the rule tables that connection records are checked against and looks them up. The
 * connection-level table and the list of connector tables are function-local statics: they are
 * built on the first call and shared afterwards. In a save, DataSource::to_dict applies the
 * connection-level table first; checked_pdk then asks has_connector_rules whether the connector is
 * known here and connector_rules for the table of its mode. Both lookups scan the same short list
 * and compare text exactly, so the connector must arrive in lower case.
 */
#include "datasource/connector_rules.h"

namespace brontel::datasource {
namespace {

// The table is shared as const, so the pointers handed out refer to one table that callers cannot
// change through them.
RuleTablePtr table(RuleTable rules) { return std::make_shared<const RuleTable>(std::move(rules)); }

const char* const kTimezoneHelp = "example: -09:00, +04:00, +00:00";

// One entry per connector and mode, with the connector in lower case because the lookups do not
// fold case. A new connector needs its entry here and nothing else in this file. MongoDB is the
// one with both modes; its two tables pin isUri to true and to false, so that settings of one mode
// do not fit the other's table.
std::vector<ConnectorRules> make_connector_rules() {
  // A setting whose need depends on another one, such as sid with thinType, is not marked
  // required; the dependency stands in its description text.
  return {
      {"mongodb", "uri", table({
           {"isUri", boolean_rule().required().with_default(true).one_of({true})},
           {"ssl", boolean_rule().required().with_default(false)},
           {"uri", text_rule().required()},
       })},
      {"mongodb", "form", table({
           {"additionalString", text_rule()},
           {"isUri", boolean_rule().required().with_default(false).one_of({false})},
           {"database", text_rule().required()},
           {"host", text_rule().required()},
           {"password", text_rule().required()},
           {"ssl", boolean_rule().required().with_default(false)},
           {"user", text_rule().required()},
       })},
      {"mysql", "form", table({
           {"database", text_rule().required()},
           {"host", text_rule().required()},
           {"user", text_rule().required()},
           {"password", text_rule().required()},
           {"additionalString", text_rule()},
           {"timezone", text_rule().required().with_default("").described(kTimezoneHelp)},
       })},
      {"postgresql", "form", table({
           {"database", text_rule().required()},
           {"host", text_rule().required()},
           {"logPluginName", text_rule().required().with_default("pgoutput").one_of(
                                 {"wal2json", "pgoutput", "wal2json_rds", "wal2json_streaming",
                                  "wal2json_rds_streaming", "decoderbufs"})},
           {"password", text_rule().required()},
           {"port", integer_rule().required()},
           {"schema", text_rule().required()},
           {"user", text_rule().required()},
       })},
      {"oracle", "form", table({
           {"extParams", text_rule().required().with_default("").described("Connection String Params")},
           {"host", text_rule().required()},
           {"port", integer_rule().required()},
           {"logPluginName", text_rule().required().with_default("logMiner").one_of({"grpc", "logMiner", "bridge"})},
           {"rawLogServerHost", text_rule().described("if logPluginName is grpc, require is True")},
           {"rawLogServerPort", integer_rule().described("if rawLogServerPort is grpc, require is True")},
           {"schema", text_rule().required()},
           {"standBy", boolean_rule().required().with_default(false)},
           {"thinType", text_rule().required().with_default("SID").one_of({"SID", "SERVICE_NAME"})},
           {"SERVICE_NAME", text_rule().described("if thinType is SERVICE_NAME, require is True")},
           {"sid", text_rule().described("if thinType is SID, require is True")},
           {"timezone", text_rule().required().with_default("").described(kTimezoneHelp)},
           {"user", text_rule().required()},
           {"password", text_rule().required()},
           {"multiTenant", boolean_rule().with_default(false)},
           {"pdb", text_rule()},
       })},
      {"kafka", "form", table({
           {"kafkaAcks", text_rule().required().with_default("-1")},
           {"kafkaCompressionType", text_rule().required().with_default("gzip").one_of(
                                        {"gzip", "zstd", "lz4", "snappy"})},
           {"kafkaIgnoreInvalidRecord", boolean_rule().required().with_default(false)},
           {"kafkaIgnorePushError", boolean_rule().required().with_default(false)},
           {"kafkaSaslMechanism", text_rule().required().with_default("PLAIN").one_of({"PLAIN", "SHA256", "SHA512"})},
           {"krb5", boolean_rule().required().with_default(false)},
           {"mqTopicString", text_rule()},
           {"nameSrvAddr", text_rule().required()},
       })},
  };
}

}  // namespace

// Returns the same table on each call. The rules without a default need a value from the builder
// beforehand: its constructor puts name and database_type into a new connection's settings, and
// to_dict fills pdkHash just before the check.
RuleTablePtr datasource_rules() {
  // Initialised once, even when several threads make the first call together, as the language
  // guarantees for local statics.
  static const RuleTablePtr rules = table({
      {"accessNodeType", text_rule()
                             .required()
                             .with_default("AUTOMATIC_PLATFORM_ALLOCATION")
                             .one_of({"MANUALLY_SPECIFIED_BY_THE_USER", "AUTOMATIC_PLATFORM_ALLOCATION"})
                             .described("agent settings, use manual or automatic")},
      {"accessNodeProcessId", text_rule()},
      {"connection_type", text_rule()
                              .required()
                              .with_default("source_and_target")
                              .one_of({"source", "target", "source_and_target"})
                              .described("This data connection can be used as source and target at the same time")},
      {"database_type", text_rule().required()},
      {"loadAllTables", boolean_rule().required().with_default(true)},
      {"name", text_rule().required()},
      {"pdkHash", text_rule().required()},
      {"pdkType", text_rule().required().with_default("pdk")},
      {"project", text_rule().required().with_default("")},
      {"response_body", map_rule().required().with_default(JsonObject())},
      {"retry", integer_rule().required().with_default(0)},
      {"schema", map_rule().required().with_default(JsonObject())},
      {"shareCdcEnable", boolean_rule().required().with_default(true).described(
                             "Shared mining will mine incremental logs")},
      {"status", text_rule().required().with_default("testing")},
      {"submit", boolean_rule().required().with_default(true)},
      {"table_filter", text_rule()},
  });
  return rules;
}

// The list lives until the program ends, so the reference, and the table pointers copied out of
// it, can be kept.
const std::vector<ConnectorRules>& all_connector_rules() {
  static const std::vector<ConnectorRules> rules = make_connector_rules();
  return rules;
}

// Returns the first entry that matches both parts. For example, "mongodb" with "uri" gives the
// first table, while "mysql" with "uri" matches nothing and gives null, as MySQL has a "form"
// entry alone.
RuleTablePtr connector_rules(std::string_view connector, std::string_view mode) {
  for (const ConnectorRules& entry : all_connector_rules()) {
    if (entry.connector == connector && entry.mode == mode) return entry.rules;
  }
  return nullptr;
}

// Ignores the mode, so "mysql" is true even for a connection given by address. checked_pdk relies
// on this difference: such a record still gets its __connectionType, while the settings of a
// connector unknown here are returned untouched.
bool has_connector_rules(std::string_view connector) {
  for (const ConnectorRules& entry : all_connector_rules()) {
    if (entry.connector == connector) return true;
  }
  return false;
}

}  // namespace brontel::datasource

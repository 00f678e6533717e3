/*
 * Defines the rule tables for job and node settings: the keys, the kind of each value, and where
 * given its default, permitted values and nested table. The struct Tables builds them all as
 * members, small tables first because the larger ones nest them, and tables() holds the single
 * shared instance. The lookup functions turn a job type or node kind into one of these tables, and
 * named_settings_tables lists them under fixed names.
 */
#include "pipeline/settings_tables.h"

namespace brontel::pipeline {
namespace {

using datasource::boolean_rule;
using datasource::integer_rule;
using datasource::list_rule;
using datasource::map_rule;
using datasource::Rule;
using datasource::RuleTable;
using datasource::text_rule;

// Puts a finished table behind a shared pointer to const, so the lookups and the named list can
// hand out the same table without copying it, and a holder cannot change it through that pointer.
RuleTablePtr table(RuleTable rules) { return std::make_shared<const RuleTable>(std::move(rules)); }

// Shared by crontabExpression in both job tables. The expressions have seven fields and begin with
// the seconds, so in 0 0 2 * * ? * the third field, 2, is the hour.
const char* const kCrontabHelp =
    "repeat call task, Example: 0 */1 * * * ? * // Run every minute 0 0 2 * * ? * // Run at 2 every day";

// Members are initialised in the order they are declared, and the initialisers of the later tables
// dereference the earlier ones. The six small tables must therefore stay above migrate; moving
// sync_point below it, for example, would make sync_points() read a pointer that is not yet
// constructed.
struct Tables {
  // The connection and node keys are required and have no default, while pointType and timeZone
  // are required but bring one. dateTime is the one optional entry.
  RuleTablePtr sync_point = table({
      {"connectionId", text_rule().required()},
      {"connectionName", text_rule().required()},
      {"pointType", text_rule().required().with_default("current")},
      {"timeZone", text_rule().required().with_default("+8")},
      {"dateTime", integer_rule()},
      {"nodeId", text_rule().required()},
      {"nodeName", text_rule().required()},
  });
  // Serves both btnDisabled and disabledData in both job tables, so a default changed here changes
  // in four places.
  RuleTablePtr button = table({
      {"delete", boolean_rule().required().with_default(false)},
      {"edit", boolean_rule().required().with_default(false)},
      {"forceStop", boolean_rule().required().with_default(true)},
      {"monitor", boolean_rule().required().with_default(true)},
      {"reset", boolean_rule().required().with_default(true)},
      {"start", boolean_rule().required().with_default(false)},
      {"stop", boolean_rule().required().with_default(true)},
  });
  // Shared by the source and target node tables of both job types through node_attrs().
  // capabilities is the one key that may be left out.
  RuleTablePtr attrs = table({
      {"accessNodeProcessId", text_rule().required().with_default("")},
      {"capabilities", list_rule()},
      {"connectionName", text_rule().required()},
      {"connectionType", text_rule().required().one_of({"source_and_target", "source", "target"})},
      {"pdkHash", text_rule().required()},
      {"pdkType", text_rule().required()},
      {"position", list_rule().required()},
  });
  // Nested under disabledEvents in the two source tables. No entry is required or has a default,
  // so an event that is not mentioned breaks no rule.
  RuleTablePtr events = table({
      {"new_field_event", text_rule()},
      {"alter_field_name_event", text_rule()},
      {"alter_field_attributes_event", text_rule()},
      {"drop_field_event", text_rule()},
  });
  // The two defaults here are repeated as the whole-map default of dmlPolicy in node_target; keep
  // them the same, or a missing policy and a partly filled one would be described differently.
  RuleTablePtr dml_policy = table({
      {"insertPolicy",
       text_rule().required().with_default("update_on_exists").one_of({"update_on_exists", "ignore_on_exists"})},
      {"updatePolicy", text_rule().required().with_default("ignore_on_nonexists").one_of(
                           {"ignore_on_nonexists", "insert_on_nonexists"})},
  });
  // children is a plain list without a nested table, so this table says nothing about the shape of
  // the entries inside it.
  RuleTablePtr merge_property = table({
      {"children", list_rule().required().with_default(JsonArray())},
      {"isArray", boolean_rule().required().with_default(false)},
      {"mergeType", text_rule().required().with_default("updateOrInsert")},
      {"tableName", text_rule().required()},
      {"targetPath", text_rule()},
  });

  // These three helpers read member tables and so cannot be static, unlike the ones below. The
  // list of sync points is optional, while the button and attribute maps are required.
  Rule sync_points() const { return list_rule().with_nested(*sync_point); }
  Rule buttons() const { return map_rule().required().with_nested(*button); }
  Rule node_attrs() const { return map_rule().required().with_nested(*attrs); }
  // The job_type rule is used for the type key of both job tables, so a new value added here is
  // accepted for migrate and sync jobs alike.
  static Rule job_type() {
    return text_rule().required().with_default("initial_sync+cdc").one_of({"initial_sync", "cdc", "initial_sync+cdc"});
  }
  static Rule description() { return text_rule().required().with_default("").described("describe a job or pipeline."); }
  static Rule table_select() { return text_rule().required().with_default("all").one_of({"all", "custom", "expression"}); }
  // Used by both target node tables. The migrate job table has a key of the same name with the
  // same default, but as a plain text rule without this list of values.
  static Rule exist_data_mode() {
    return text_rule().required().with_default("keepData").one_of({"dropTable", "removeData", "keepData"});
  }

  // Settings of a migrate job. Some keys shared with the sync table have other rules here:
  // autoInspect is text instead of a boolean, and hysteresisInterval is required with default 500
  // instead of optional. Check both tables before moving a setting from one to the other. syncType
  // has to match the same word that job_config uses to select this table.
  RuleTablePtr migrate = table({
      {"accessNodeProcessId", text_rule().required().with_default("")},
      {"accessNodeProcessIdList", list_rule().required().with_default(JsonArray())},
      {"accessNodeType", text_rule().required().with_default("AUTOMATIC_PLATFORM_ALLOCATION")},
      {"autoInspect", text_rule().required().with_default("")},
      {"status", text_rule().required().with_default("paused")},
      {"executeMode", text_rule().required().with_default("normal")},
      {"category", text_rule().required().with_default("task_form_database_clone")},
      {"stopOnError", boolean_rule().required().with_default(true)},
      {"dataFlowType", text_rule().required().with_default("normal")},
      {"automaticallyCreateTables", boolean_rule().required().with_default(true)},
      {"isStopOnError", boolean_rule().required().with_default(true)},
      {"isFilter", boolean_rule().required().with_default(false)},
      {"readShareLogMode", boolean_rule().required().with_default(false)},
      {"isOpenAutoDDL", boolean_rule().required().with_default(false)},
      {"increSyncConcurrency", boolean_rule().required().with_default(false)},
      {"existDataProcessMode", text_rule().required().with_default("keepData")},
      {"writeStrategy", text_rule().required().with_default("updateOrInsert")},
      {"syncType", text_rule().required().with_default("migrate").matching("migrate")},
      {"readBatchSize", integer_rule().required().with_default(500)},
      {"hysteresisInterval", integer_rule().required().with_default(500)},
      {"increaseReadSize", integer_rule().required().with_default(1)},
      {"type", job_type()},
      {"desc", description()},
      {"planStartDateFlag", boolean_rule().required().with_default(false).described("plan start date or not")},
      {"planStartDate", text_rule().described("plan start date")},
      {"increHysteresis", boolean_rule().required().with_default(false)},
      {"crontabExpression", text_rule().described(kCrontabHelp)},
      {"isAutoCreateIndex", boolean_rule().required().with_default(true)},
      {"syncPoints", sync_points()},
      {"shareCdcEnable", boolean_rule().required().with_default(false)},
      {"isSchedule", boolean_rule().required().with_default(false)},
      {"btnDisabled", buttons()},
      {"disabledData", buttons()},
      {"_deleted", boolean_rule().required().with_default(false)},
  });
  // Settings of a sync job. It has keys that migrate lacks, such as writeThreadSize, shareCache,
  // deduplicWriteMode and processorThreadNum, and in turn has no writeStrategy or
  // existDataProcessMode, which for sync jobs belong to the target node's table.
  RuleTablePtr sync = table({
      {"createTime", text_rule().required().with_default("2022-10-06T18:43:04.352+00:00")},
      {"showInspectTips", boolean_rule().required().with_default(false)},
      {"planStartDateFlag", boolean_rule().required().with_default(false).described("plan start date or not")},
      {"isOpenAutoDDL", boolean_rule().required().with_default(false)},
      {"isSchedule", boolean_rule().required().with_default(false)},
      {"isStopOnError", boolean_rule().required().with_default(true)},
      {"readBatchSize", integer_rule().required().with_default(500)},
      {"shareCache", boolean_rule().required().with_default(false)},
      {"writeThreadSize", integer_rule().required().with_default(8)},
      {"isFilter", boolean_rule().required().with_default(false)},
      {"autoInspect", boolean_rule().required().with_default(false)},
      {"accessNodeProcessId", text_rule().required().with_default("")},
      {"accessNodeProcessIdList", list_rule().required().with_default(JsonArray())},
      {"accessNodeType", text_rule().required().with_default("AUTOMATIC_PLATFORM_ALLOCATION")},
      {"syncType", text_rule().required().with_default("sync").matching("sync")},
      {"type", job_type()},
      {"desc", description()},
      {"isAutoCreateIndex", boolean_rule().required().with_default(true)},
      {"deduplicWriteMode", text_rule().required().with_default("intelligent").one_of({"intelligent", "force"})},
      {"increSyncConcurrency", boolean_rule().required().with_default(false)},
      {"increHysteresis", boolean_rule().required().with_default(false)},
      {"hysteresisInterval", integer_rule()},
      {"increaseReadSize", integer_rule().required().with_default(1)},
      {"increOperationMode", boolean_rule().required().with_default(false)},
      {"processorThreadNum", integer_rule().required().with_default(1)},
      {"shareCdcEnable", boolean_rule().required().with_default(false)},
      {"syncPoints", sync_points()},
      {"crontabExpression", text_rule().described(kCrontabHelp)},
      {"btnDisabled", buttons()},
      {"disabledData", buttons()},
      {"_deleted", boolean_rule().required().with_default(false)},
  });
  // Source node of a migrate job. It selects tables by migrateTableSelectType and has no tableName
  // key. enableDDL and enableDynamicTable have a default without being required, which shows that
  // the two properties of a rule are set independently.
  RuleTablePtr node_source = table({
      {"attrs", node_attrs()},
      {"connectionId", text_rule().required()},
      {"databaseType", text_rule().required()},
      {"disabledEvents", list_rule().required().with_default(JsonArray()).with_nested(*events)},
      {"noPrimaryKeyTableSelectType", text_rule().required().with_default("All")},
      {"ddlConfiguration", text_rule().required().with_default("FILTER")},
      {"enableDDL", boolean_rule().with_default(false)},
      {"id", text_rule().required()},
      {"increaseReadSize", integer_rule().required().with_default(1)},
      {"migrateTableSelectType", table_select()},
      {"name", text_rule().required()},
      {"enableDynamicTable", boolean_rule().with_default(false)},
  });
  // Target node of a migrate job. dmlPolicy has a default on two levels: the whole map given here,
  // and one for each key in the nested table.
  RuleTablePtr node_target = table({
      {"attrs", node_attrs()},
      {"connectionId", text_rule().required()},
      {"databaseType", text_rule().required()},
      {"id", text_rule().required()},
      {"migrateTableSelectType", table_select()},
      {"name", text_rule().required()},
      {"dmlPolicy", map_rule()
                        .required()
                        .with_default(JsonObject{{"insertPolicy", "update_on_exists"},
                                                 {"updatePolicy", "ignore_on_nonexists"}})
                        .with_nested(*dml_policy)},
      {"initialConcurrent", boolean_rule().required().with_default(true)},
      {"initialConcurrentWriteNum", integer_rule().required().with_default(8)},
      {"isTransformed", boolean_rule().required().with_default(false)},
      {"cdcConcurrent", boolean_rule().required().with_default(true)},
      {"cdcConcurrentWriteNum", integer_rule().required().with_default(8)},
      {"existDataProcessMode", exist_data_mode()},
      {"isFilter", boolean_rule().with_default(false)},
  });
  // Source node of a sync job, which works on one named table: tableName is required and takes the
  // place of migrateTableSelectType. node_config is a map without a nested table, so its contents
  // are not described here.
  RuleTablePtr node_source_sync = table({
      {"attrs", node_attrs()},
      {"connectionId", text_rule().required()},
      {"databaseType", text_rule().required()},
      {"disabledEvents", list_rule().required().with_default(JsonArray()).with_nested(*events)},
      {"enableDDL", boolean_rule().with_default(false)},
      {"id", text_rule().required()},
      {"increaseReadSize", integer_rule().required().with_default(1)},
      {"name", text_rule().required()},
      {"tableName", text_rule().required()},
      {"type", text_rule().required().with_default("table")},
      {"node_config", map_rule().required().with_default(JsonObject())},
      {"isFilter", boolean_rule().with_default(false)},
  });
  // Target node of a sync job. In contrast to the migrate target it has no dmlPolicy; it limits
  // writeStrategy to two values and names the fields that identify a record in
  // updateConditionFields, by default the one-element list holding _id.
  RuleTablePtr node_target_sync = table({
      {"node_config", map_rule().required().with_default(JsonObject())},
      {"attrs", node_attrs()},
      {"connectionId", text_rule().required()},
      {"databaseType", text_rule().required()},
      {"id", text_rule().required()},
      {"name", text_rule().required()},
      {"writeStrategy", text_rule().required().with_default("updateOrInsert").one_of({"appendWrite", "updateOrInsert"})},
      {"initialConcurrent", boolean_rule().required().with_default(true)},
      {"initialConcurrentWriteNum", integer_rule().required().with_default(8)},
      {"cdcConcurrent", boolean_rule().required().with_default(true)},
      {"cdcConcurrentWriteNum", integer_rule().required().with_default(8)},
      {"tableName", text_rule().required()},
      {"type", text_rule().required().with_default("table")},
      {"updateConditionFields", list_rule().required().with_default(JsonArray{"_id"})},
      {"existDataProcessMode", exist_data_mode()},
  });
  // Merge node of a sync job. Each key but mergeProperties has a default, so that list is the part
  // a caller has to supply; its entries follow merge_property.
  RuleTablePtr merge_node = table({
      {"name", text_rule().required().with_default("主从合并")},
      {"processorThreadNum", integer_rule().required().with_default(1)},
      {"type", text_rule().required().with_default("merge_table_processor")},
      {"isTransformed", boolean_rule().required().with_default(false)},
      {"elementType", text_rule().required().with_default("Node")},
      {"catalog", text_rule().required().with_default("processor")},
      {"mergeProperties", list_rule().required().with_nested(*merge_property)},
  });
};

// The instance is built on the first call, and C++ guarantees that this happens once even when
// threads race. Being local to the function, it also does not depend on the order in which static
// objects of different source files are initialised.
const Tables& tables() {
  static const Tables instance;
  return instance;
}

}  // namespace

// The comparison is exact and case-sensitive: "sync" finds a table, while "SYNC", the name used in
// named_settings_tables, gives null. Callers must check for null before using the result.
RuleTablePtr job_config(std::string_view job_type) {
  if (job_type == "migrate") return tables().migrate;
  if (job_type == "sync") return tables().sync;
  return nullptr;
}

// The target table is selected by "sink", not "target"; any word other than "source" and "sink"
// gives null.
RuleTablePtr node_config(std::string_view kind) {
  if (kind == "source") return tables().node_source;
  if (kind == "sink") return tables().node_target;
  return nullptr;
}

// Knows one kind more than node_config: "merge" finds a table here, whereas node_config returns
// null for it.
RuleTablePtr node_config_sync(std::string_view kind) {
  if (kind == "source") return tables().node_source_sync;
  if (kind == "sink") return tables().node_target_sync;
  if (kind == "merge") return tables().merge_node;
  return nullptr;
}

// Lists each table of Tables once, the nested ones included, in a vector so that the order stays
// as written. Some names differ from the member: DISABLED_EVENTS is events and MERGE_PROPERTIES is
// merge_property. A table added to Tables has to be entered here by hand to appear in the list.
const std::vector<std::pair<std::string, RuleTablePtr>>& named_settings_tables() {
  static const std::vector<std::pair<std::string, RuleTablePtr>> named = {
      {"MIGRATE", tables().migrate},
      {"SYNC", tables().sync},
      {"NODE_SOURCE", tables().node_source},
      {"NODE_TARGET", tables().node_target},
      {"NODE_SOURCE_SYNC", tables().node_source_sync},
      {"NODE_TARGET_SYNC", tables().node_target_sync},
      {"MERGE_NODE", tables().merge_node},
      {"SYNC_POINT", tables().sync_point},
      {"BUTTON", tables().button},
      {"NODE_ATTRS", tables().attrs},
      {"DISABLED_EVENTS", tables().events},
      {"DML_POLICY", tables().dml_policy},
      {"MERGE_PROPERTIES", tables().merge_property},
  };
  return named;
}

}  // namespace brontel::pipeline

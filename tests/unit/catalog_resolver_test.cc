/*
 * Covers how a word typed by the user is matched to a catalogue record. The word is first classed
 * as number, id, short id or name, and that class alone decides which index is searched. The
 * fixture fills the client cache the resolver reads, so a test sets up sections there and then
 * asks by type word and signature. The last test covers the neighbouring rule of which connection
 * names become variables and when their objects are replaced.
 */
#include <gtest/gtest.h>

#include <memory>

#include "catalog/client_cache.h"
#include "catalog/connection_variables.h"
#include "catalog/resolver.h"
#include "core/json_text.h"

namespace brontel::catalog {
namespace {

// A section built the way the listings build them: records with a name,
// numbered by their position in the server's list.
Section section_of(const char* records_json, const char* name_field = "name") {
  auto triple = std::make_shared<IndexTriple>();
  const Json records = parse_json(records_json);
  // The position advances even for a record without the name field, which is skipped, so numbers
  // can have gaps. In kConnections the nameless first record uses up 0, and mysql1 gets 1.
  for (std::size_t position = 0; position < records.as_array().size(); ++position) {
    auto record = std::make_shared<const Json>(records.as_array()[position]);
    if (const auto name = field_text(*record, name_field)) triple->add(*name, position, record);
  }
  return triple;
}

// The records are built to collide: two ids end in cafe01, which is also the name of a third
// connection, and two more names look like a number and like a full id. A lookup that tried a
// second index after the first failed would find them and break the expectations below.
constexpr const char* kConnections = R"([
  {"id": "aaaaaaaaaaaaaaaaaaaa0001", "status": "ready"},
  {"id": "aaaaaaaaaaaaaaaaaacafe01", "name": "mysql1"},
  {"id": "bbbbbbbbbbbbbbbbbbcafe01", "name": "pg1"},
  {"id": "cccccccccccccccccc000003", "name": "cafe01"},
  {"id": "dddddddddddddddddd000004", "name": "Cafe01"},
  {"id": "eeeeeeeeeeeeeeeeee000005", "name": "2024"},
  {"id": "ffffffffffffffffff000006", "name": "0123456789abcdef01234567"},
  {"id": "ffffffffffffffffff000007", "name": "my-db"}
])";

class Resolver : public ::testing::Test {
 protected:
  void SetUp() override {
    // The cache outlives a single test, so it is emptied before and after; otherwise a current
    // connection or tables set by one test would reach the next.
    client_cache().reset();
    client_cache().set_connections(section_of(kConnections));
    client_cache().set_jobs(section_of(R"([{"id": "999999999999999999000001", "name": "f1"}])"));
  }
  void TearDown() override { client_cache().reset(); }
};

TEST(GetIndexType, ReadsNumbersIdsShortIdsAndNames) {
  // A number may have a sign and blanks around it, but a lone sign is a name. A full id is 24
  // hexadecimal digits in either case, so one g at the end makes a name. A short id has six
  // digits, lower case only: Cafe01 and the five-character cafe0 are names. The literal with the
  // escapes is cut in two because a hexadecimal escape would otherwise swallow the digits after
  // it.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"3", "number_index"},       {" -2 ", "number_index"},   {"+07", "number_index"},
      {"2024", "number_index"},    {"", "name_index"},         {"-", "name_index"},
      {"0123456789abcdef01234567", "id_index"}, {"0123456789ABCDEF01234567", "id_index"},
      {"0123456789abcdef0123456g", "name_index"}, {"cafe01", "short_id_index"},
      {"Cafe01", "name_index"},    {"cafe0", "name_index"},    {"caf\xc3\xa9""01", "name_index"},
      {"mysql1", "name_index"},    {"my-db", "name_index"},
  };
  for (const auto& [signature, kind] : cases) {
    EXPECT_EQ(index_kind_name(get_index_type(signature)), kind) << '"' << signature << '"';
  }
}

TEST(MatchLine, FindsTheFirstKeyInOrderThatEndsWithTheLine) {
  OrderedIndex index;
  for (const char* key : {"x1cafe01", "x2cafe01", "x3beef00"}) index.assign(key, std::make_shared<const Json>(key));
  // Two keys end in cafe01; the one entered first wins, so the result depends on insertion order.
  EXPECT_EQ(match_line(index, "cafe01"), "x1cafe01");
  EXPECT_EQ(match_line(index, "beef00"), "x3beef00");
  // Without a match the line itself comes back, not an empty text, so a caller's later lookup with
  // it simply finds nothing.
  EXPECT_EQ(match_line(index, "000000"), "000000");
}

TEST_F(Resolver, FindsConnectionsByEverySignature) {
  struct Case {
    std::string signature;
    const char* expected_name;  // nullptr: not found
  };
  const std::vector<Case> cases = {
      {"1", "mysql1"},                                // the nameless first record keeps number 0 unused
      {"0", nullptr},
      {"2", "pg1"},
      {"+2", "pg1"},
      {"bbbbbbbbbbbbbbbbbbcafe01", "pg1"},
      {"mysql1", "mysql1"},
      {"cafe01", "mysql1"},                           // a short id: the first id in list order ending with it
      {"Cafe01", "Cafe01"},                           // a capital makes it a name
      {"2024", nullptr},                              // digits are a number, and there is no connection 2024
      {"0123456789abcdef01234567", nullptr},         // read as an id, not as the name it is
      {"000000", nullptr},                            // a short id that matches nothing
      {"my-db", "my-db"},
      {"nosuch", nullptr},
  };
  for (const Case& c : cases) {
    // The expected name, and not just a non-null result, is checked because the colliding records
    // could yield a wrong but existing connection.
    const Record record = get_signature_v("datasource", c.signature);
    if (c.expected_name == nullptr) {
      EXPECT_EQ(record, nullptr) << c.signature;
    } else {
      ASSERT_NE(record, nullptr) << c.signature;
      EXPECT_EQ(field_text(*record, "name"), c.expected_name) << c.signature;
    }
  }
}

// job and pipeline lead to the same section, as do db and connection. The right name under the
// wrong type is not found, and an unknown type word gives null instead of an error.
TEST_F(Resolver, TypeWordsChooseTheSection) {
  EXPECT_NE(get_signature_v("job", "f1"), nullptr);
  EXPECT_NE(get_signature_v("pipeline", "0"), nullptr);
  EXPECT_NE(get_signature_v("db", "pg1"), nullptr);
  EXPECT_NE(get_signature_v("connection", "pg1"), nullptr);
  EXPECT_EQ(get_signature_v("job", "pg1"), nullptr);
  EXPECT_EQ(get_signature_v("table", "users"), nullptr);
  EXPECT_EQ(get_signature_v("nonsense", "pg1"), nullptr);
}

TEST_F(Resolver, RecordsAreSharedByTheThreeIndexes) {
  const Section connections = client_cache().connections();
  // Records are compared as pointers: equality here means one shared object, not three equal
  // copies.
  const Record by_name = connections->name_index.find("pg1");
  EXPECT_EQ(by_name, connections->number_index.find("2"));
  EXPECT_EQ(by_name, connections->id_index.find("bbbbbbbbbbbbbbbbbbcafe01"));
}

TEST_F(Resolver, TablesResolveWithinTheCurrentConnection) {
  const std::string connection = "aaaaaaaaaaaaaaaaaacafe01";
  EXPECT_EQ(get_table(std::nullopt, "users"), nullptr);  // no current connection, nothing asked
  client_cache().set_tables(connection, section_of(R"([
      {"id": "e00000000000000000000000", "original_name": "db1", "meta_type": "database"},
      {"id": "e00000000000000000000001", "original_name": "users", "meta_type": "table"},
      {"id": "e00000000000000000000002", "original_name": "orders", "meta_type": "table"}])",
                                                       "original_name"));
  // Tables are stored under a connection's id, so the lookup without an explicit connection needs
  // this id to match the one given to set_tables.
  client_cache().set_current_connection(connection);
  // The database record takes position 0, which puts users at 1 and orders at 2.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"users", "users"}, {"2", "orders"}, {"000002", "orders"}, {"e00000000000000000000001", "users"}};
  for (const auto& [signature, name] : cases) {
    const Record table = get_table(std::nullopt, signature);
    ASSERT_NE(table, nullptr) << signature;
    EXPECT_EQ(field_text(*table, "original_name"), name) << signature;
  }
}

TEST(ConnectionVariables, OnlyIdentifiersThatAreNotKeywordsOrReserved) {
  // The rules are Python's: match is a keyword only in some contexts and stays usable, letters
  // outside ASCII are allowed, and the middle dot may continue a name but not start one.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"mysql1", true},  {"_x", true},   {"my-db", false}, {"1db", false},  {"class", false},
      {"None", false},   {"match", true}, {"", false},     {"a b", false},  {"数据库", true},
      {"naïve", true},   {"x·y", true},   {"·x", false},
  };
  for (const auto& [name, valid] : cases) EXPECT_EQ(is_variable_name(name), valid) << name;

  ConnectionVariables variables;
  variables.set_reserved_names([] { return std::unordered_set<std::string>{"show_tables"}; });
  std::vector<Binding> heard;
  variables.set_listener([&](const std::vector<Binding>& made) { heard = made; });
  // Two of the four names drop out: show_tables is reserved and my-db is no identifier. The
  // listener hears of the same two bindings that are returned.
  const auto made = variables.rebind({"mysql1", "show_tables", "my-db", "pg1"});
  // An assertion that stops the test, because made.front() is read further down.
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(heard.size(), 2u);
  EXPECT_EQ(variables.find("mysql1")->attribute_text("orders"), "mysql1.orders");
  EXPECT_EQ(variables.find("show_tables"), nullptr);

  // Kept so that the object found after the next rebind can be compared with it.
  const ConnectionObject first = variables.find("pg1");
  variables.rebind({"mysql1"});
  EXPECT_EQ(variables.find("pg1"), first);                     // no longer listed: kept as it was
  EXPECT_NE(variables.find("mysql1"), made.front().second);    // listed again: a fresh object
}

}  // namespace
}  // namespace brontel::catalog

/*
 * Builds, writes, rebuilds and combines trees of merge entries and compares the results field by
 * field. Trees come either from entry() and add() or from stored JSON through rebuilt(), and
 * to_dict() turns them back into JSON. A root is written in a head form, which holds its entry as
 * the first element of "mergeProperties", and an entry with a father in a child form nested under
 * "children". A rebuilt tree gives back its stored JSON until an entry is added; from then on the
 * forms are written over the stored objects. Key order counts throughout, because stored text has
 * to come back unchanged.
 */
#include "pipeline/nodes/merge.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "console_capture.h"
#include "core/logger.h"
#include "core/script_errors.h"
#include "pipeline/nodes/node_factory.h"
#include "pipeline/nodes/node_kinds.h"

namespace brontel::pipeline {
namespace {

using KeyValues = std::vector<std::pair<std::string, std::string>>;  // key, value as JSON text
using Entries = std::vector<MergeNodePtr>;

// The keys come in the object's own iteration order, so comparing two results checks order as well
// as membership.
std::vector<std::string> keys_of(const Json& value) {
  std::vector<std::string> keys;
  for (const auto& member : value.as_object()) keys.emplace_back(member.key());
  return keys;
}

// The object's keys in this order, each with its value.
void expect_object(const Json& value, const KeyValues& expected) {
  // A fatal assertion leaves only this helper; the calling test goes on after the failure.
  ASSERT_TRUE(value.is_object()) << to_json_text(value);
  std::vector<std::string> expected_keys;
  for (const auto& [key, text] : expected) expected_keys.push_back(key);
  // This one comparison catches missing, extra and misplaced keys, so the loop below has only the
  // values left to check.
  EXPECT_EQ(keys_of(value), expected_keys);
  for (const auto& [key, text] : expected) {
    SCOPED_TRACE(key);
    // Stops before at(key) is reached for a key that is absent.
    ASSERT_TRUE(value.as_object().contains(key));
    // Both sides go through to_json_text, so line breaks and indentation in the expected text do
    // not matter, while the order of nested keys still does.
    EXPECT_EQ(to_json_text(value.at(key)), to_json_text(parse_json(text)));
  }
}

// The defaults give an entry that is no array, has no array keys and does not update join key
// values. The result is a Merge even when it is used as a child: whether it is written in the head
// or the child form depends on its having a father, not on this helper.
std::shared_ptr<Merge> entry(std::string node_id, std::string table, Association association = {},
                             std::string merge_type = "updateWrite", std::string path = "") {
  return std::make_shared<Merge>(std::move(node_id), std::move(table), std::move(association), std::move(merge_type),
                                 std::move(path));
}

// The reference points into head, so with a temporary head it may be used only within the same
// full expression. Tests that read it in several statements keep head in a variable.
const Json& properties_of(const Json& head) { return head.at("mergeProperties").at(0); }

// Goes through the factory, as stored nodes do, instead of calling a constructor. The ASSERT
// macros cannot be used in a function that returns a value, so a failed cast is recorded as a
// failure and null goes back to the caller.
std::shared_ptr<Merge> rebuilt(const Json& stored) {
  const NodePtr node = get_node_instance(stored);
  auto root = std::dynamic_pointer_cast<Merge>(node);
  EXPECT_TRUE(root) << node->class_name();
  return root;
}

// The root carries two ids: "merge-1" is the id of the node and stands at the top level,
// "src-orders" names the table node and stands inside "mergeProperties". The root's join keys,
// target path and array keys do not appear in the head form; the child has all three.
TEST(MergeTreeTest, HeadFormKeyByKeyInOrder) {
  // After the empty target path come isArray, the array keys, the switch written as
  // "enableUpdateJoinKeyValue" and the id of the node itself.
  auto root = std::make_shared<Merge>("src-orders", "orders", Association{}, "updateWrite", "", false,
                                      std::vector<std::string>{}, true, "merge-1");
  root->add(entry("src-users", "users", {{"id", "user_id"}}, "updateWrite", "user"));
  const std::string users_form =
      R"({"id": "src-users", "isArray": false, "joinKeys": [{"source": "id", "target": "user_id"}],
          "mergeType": "updateWrite", "targetPath": "user", "arrayKeys": [], "children": [], "tableName": "users",
          "enableUpdateJoinKeyValue": false})";
  // The name is given here as plain characters and still matches, because expect_object parses and
  // rewrites the expected text before it compares.
  expect_object(root->to_dict(), {
      {"type", R"("merge_table_processor")"},
      {"processorThreadNum", "1"},
      {"name", R"("主从合并")"},
      {"mergeProperties", R"([{"children": [)" + users_form + R"(], "id": "src-orders", "isArray": false,
                             "tableName": "orders", "mergeType": "updateOrInsert",
                             "enableUpdateJoinKeyValue": true}])"},
      {"id", R"("merge-1")"},
      {"elementType", R"("Node")"},
      {"mergeMode", R"("main_table_first")"},
      {"disable", "false"},
      {"isTransformed", "false"},
      {"catalog", R"("processor")"},
      {"attrs", R"({"position": [0, 0]})"},
  });
  EXPECT_EQ(root->id(), "merge-1");
  EXPECT_EQ(root->json_type(), "merge_table_processor");
  EXPECT_FALSE(root->command_entry());
}

// Writes the same entry three ways: by itself below a father, nested in its root's output, and as
// a head on request. The first two must agree exactly.
TEST(MergeTreeTest, ChildFormKeyByKeyInOrder) {
  auto items = std::make_shared<Merge>("src-items", "items", Association{{"a", "b"}, {"c", "d"}}, "updateIntoArray",
                                       "items", true, std::vector<std::string>{"id", "sku"}, true);
  items->add(entry("src-parts", "parts"));
  const KeyValues expected = {
      {"id", R"("src-items")"},
      {"isArray", "true"},
      {"joinKeys", R"([{"source": "a", "target": "b"}, {"source": "c", "target": "d"}])"},
      {"mergeType", R"("updateIntoArray")"},
      {"targetPath", R"("items")"},
      {"arrayKeys", R"(["id", "sku"])"},
      {"children", R"([{"id": "src-parts", "isArray": false, "joinKeys": [], "mergeType": "updateWrite",
                       "targetPath": "", "arrayKeys": [], "children": [], "tableName": "parts",
                       "enableUpdateJoinKeyValue": false}])"},
      {"tableName", R"("items")"},
      {"enableUpdateJoinKeyValue", "true"},
  };
  auto root = entry("src-orders", "orders");
  // This gives items its father, and with that to_dict() changes from the head form to the child
  // form. Without it the first comparison below would meet a head.
  root->add(items);
  expect_object(items->to_dict(), expected);  // a Merge below a father
  expect_object(properties_of(root->to_dict()).at("children").at(0), expected);
  EXPECT_EQ(keys_of(items->to_dict(true)).front(), "type");  // asked for as a head
}

// The fixed "updateOrInsert" belongs to the written root only. With "updateWrite", for example,
// the head says "updateOrInsert", the child says "updateWrite", and root->merge_type() still
// answers "updateWrite".
TEST(MergeTreeTest, RootMergesAsUpdateOrInsertWhateverItsOwnType) {
  for (const std::string type : {"updateWrite", "updateIntoArray", "updateOrInsert"}) {
    SCOPED_TRACE(type);
    auto root = entry("main", "orders", {}, type);
    root->add(entry("child", "users", {}, type));
    const Json head = root->to_dict();
    EXPECT_EQ(properties_of(head).at("mergeType").as_string(), "updateOrInsert");
    EXPECT_EQ(properties_of(head).at("children").at(0).at("mergeType").as_string(), type);
    EXPECT_EQ(root->merge_type(), type);
  }
}

// The first member of an association pair is the source and the second the target, so {"a", "b"}
// must never come out as source b. The test follows the pair through writing, rebuilding and
// writing again after a change.
TEST(MergeTreeTest, JoinKeysAreSourceThenTargetBuiltAndRebuilt) {
  auto root = entry("main", "orders");
  root->add(entry("child", "users", {{"a", "b"}}));
  const Json head = root->to_dict();
  const std::string join_keys = R"([{"source": "a", "target": "b"}])";
  EXPECT_EQ(to_json_text(properties_of(head).at("children").at(0).at("joinKeys")), join_keys);

  const auto again = rebuilt(head);
  ASSERT_EQ(again->children().size(), 1u);
  // The extra parentheses keep the macro from taking a comma inside the braces as the end of an
  // argument.
  EXPECT_EQ(again->children()[0]->association(), (Association{{"a", "b"}}));
  again->add(entry("other", "items"));  // a change: the tree is written again
  EXPECT_EQ(to_json_text(properties_of(again->to_dict()).at("children").at(0).at("joinKeys")), join_keys);
}

// Children are matched by table name, not by node id: "u1" and "u2" are both "users" and become
// one entry. The matched entry keeps its object and node id, takes the other's settings and then
// merges its own children in the same way; an entry without a match is appended.
TEST(MergeTreeTest, UpdateMergesASameTableChildInPlace) {
  auto root = entry("main", "orders");
  auto users = entry("u1", "users", {{"id", "user_id"}}, "updateWrite", "user");
  auto addr = entry("a1", "addr");
  root->add(users);
  users->add(addr);

  // Each setting here differs from that of root, so a value that was not taken over shows up
  // below.
  auto other = entry("main2", "orders", {{"x", "y"}}, "updateIntoArray", "p");
  auto users2 = entry("u2", "users", {{"uid", "user_id"}}, "updateIntoArray", "customer");
  auto phone = entry("p2", "phone");
  auto items = entry("i2", "items");
  other->add(users2);
  users2->add(phone);
  other->add(items);

  root->update(*other);
  EXPECT_EQ(root->node_id(), "main");
  EXPECT_EQ(root->merge_type(), "updateIntoArray");
  EXPECT_EQ(root->target_path(), "p");
  EXPECT_EQ(root->association(), (Association{{"x", "y"}}));
  // The entries are compared as pointers: users is still the object added above, and items is the
  // very object from the other tree, not a copy.
  EXPECT_EQ(root->children(), (Entries{users, items}));
  EXPECT_EQ(users->node_id(), "u1");
  EXPECT_EQ(users->target_path(), "customer");
  EXPECT_EQ(users->association(), (Association{{"uid", "user_id"}}));
  // The same rule one level down: addr stays although the other tree has no such table, and phone
  // is appended after it.
  EXPECT_EQ(users->children(), (Entries{addr, phone}));
  EXPECT_EQ(items->father(), other);  // appended, its father kept
  EXPECT_EQ(phone->father(), users2);
}

// The search begins with the entry it is called on, goes down and never climbs to the father,
// which is why users does not find its sibling "i".
TEST(MergeTreeTest, FindByNodeIdSearchesTheWholeTreeBuiltOrRebuilt) {
  auto root = entry("main", "orders");
  auto users = entry("u", "users");
  auto addr = entry("a", "addr");
  root->add(users);
  users->add(addr);
  root->add(entry("i", "items"));
  EXPECT_EQ(root->find_by_node_id("a"), addr);
  EXPECT_EQ(root->find_by_node_id("main"), root);
  EXPECT_EQ(users->find_by_node_id("i"), nullptr);  // only this entry and those below it
  EXPECT_EQ(root->find_by_node_id("nosuch"), nullptr);

  // The rebuilt tree shares no objects with the first one, so its entries are checked by their
  // fields instead of by pointer.
  const auto again = rebuilt(root->to_dict());
  const MergeNodePtr found = again->find_by_node_id("a");
  ASSERT_TRUE(found);
  // The entries were added as Merge objects, yet below a rebuilt root they come back as plain
  // MergeNode.
  EXPECT_EQ(found->class_name(), "MergeNode");
  EXPECT_EQ(found->table_name(), "addr");
  EXPECT_NE(found->id(), "a");  // the table node's id is its node_id, not its own id
  EXPECT_EQ(found->father()->node_id(), "u");
  // Two steps up from "a" lead through "u" to the rebuilt root, so rebuilding has to set the
  // fathers as add() does.
  EXPECT_EQ(found->father()->father(), again);
}

// A node outside the MergeNode family, whatever class name it reports, to show that add() takes
// any node pointer and checks it when it runs.
class NotAnEntry : public Node {
 public:
  std::string class_name() const override { return "Filter"; }
};

// A file that cannot be opened gives an empty text instead of an error, so a missing log shows up
// as a failed comparison.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A refused add() does not throw: it logs a message and leaves the tree as it was. Four of the
// calls below are refused, and the log must hold their four messages in call order.
TEST(MergeTreeTest, AddRefusesWhatIsNoEntryOrWouldHoldItself) {
  // The process id in the name keeps test processes that run at the same time out of each other's
  // directory.
  const auto dir = std::filesystem::temp_directory_path() / ("merge-tree-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // Must come before the first add(), or the messages would miss the file. The test reads them
  // from run.log.no_color, next to the path set here.
  logger().set_log_file((dir / "run.log").string());
  // Held so that the test can show that the refusals print nothing on the console.
  testing::ConsoleCapture console;

  auto root = entry("main", "orders");
  auto child = entry("c", "users");
  root->add(child);
  root->add(std::make_shared<NotAnEntry>());
  root->add(nullptr);
  // root is already above child, so accepting this would close a circle, and a walk down the tree
  // such as to_dict() would not end. Adding root to itself is the shortest such circle.
  child->add(root);
  root->add(root);
  root->add(child);  // already a child: kept once

  EXPECT_EQ(root->children(), (Entries{child}));
  EXPECT_TRUE(child->children().empty());
  EXPECT_EQ(root->to_dict().at("mergeProperties").at(0).at("children").as_array().size(), 1u);
  EXPECT_EQ(console.take(), "");
  EXPECT_EQ(read_file(dir / "run.log.no_color"),
            "the node must be the instance of class MergeNode\n"
            "the node must be the instance of class MergeNode\n"
            "a merge node cannot be added below itself\n"
            "a merge node cannot be added below itself\n");
  std::filesystem::remove_all(dir);
}

// Stored as json.dumps writes it: an unknown key at every level, nested
// children, keys in an order of their own.
constexpr const char* kStoredHead =
    R"({"id": "merge-9", "type": "merge_table_processor", "name": "\u4e3b\u4ece\u5408\u5e76", )"
    R"("customKey": {"kept": [1, 2.5, null]}, "mergeProperties": [{"id": "src-orders", "tableName": "orders", )"
    R"("mergeType": "updateWrite", "isArray": false, "children": [{"id": "src-users", "tableName": "users", )"
    R"("mergeType": "updateWrite", "isArray": false, "targetPath": "user", "joinKeys": [{"source": "id", )"
    R"("target": "user_id"}], "arrayKeys": [], "uiHint": "x", "children": [{"id": "src-addr", "tableName": "addr", )"
    R"("mergeType": "updateWrite", "isArray": false, "joinKeys": [{"source": "user_id", "target": "id"}]}]}, )"
    R"({"id": "src-items", "tableName": "items", "mergeType": "updateIntoArray", "isArray": true, )"
    R"("targetPath": "items", "arrayKeys": ["id"], "enableUpdateJoinKeyValue": true}], )"
    R"("enableUpdateJoinKeyValue": false}], "attrs": {"position": [120, 40]}, "disable": false})";

// The cases are a full tree, a head without "mergeProperties" and one where it is empty. The full
// tree also shows that the stored text is returned and not written anew: its root says
// "updateWrite", where a fresh head would say "updateOrInsert", and the entry "src-addr" lacks
// keys that the child form has.
TEST(MergeTreeTest, StoredHeadRoundTripsByteForByte) {
  for (const std::string& stored : {
           std::string(kStoredHead),
           std::string(R"({"id": "merge-0", "type": "merge_table_processor", "name": "\u4e3b\u4ece\u5408\u5e76", )"
                       R"("extra": true})"),
           std::string(R"({"type": "merge_table_processor", "mergeProperties": [], "id": "merge-e"})"),
       }) {
    SCOPED_TRACE(stored);
    const auto root = rebuilt(parse_json(stored));
    EXPECT_EQ(to_json_text(root->to_dict()), stored);
    root->find_by_node_id("src-addr");  // reading changes nothing
    EXPECT_EQ(to_json_text(root->to_dict()), stored);
  }
  const auto root = rebuilt(parse_json(kStoredHead));
  // The two ids are read from different places, the node's own from the top level and the node_id
  // from the first element of "mergeProperties".
  EXPECT_EQ(root->id(), "merge-9");
  EXPECT_EQ(root->node_id(), "src-orders");
  EXPECT_EQ(root->merge_type(), "updateWrite");
  // Fatal, because the lines below index the second child.
  ASSERT_EQ(root->children().size(), 2u);
  EXPECT_EQ(root->children()[1]->array_keys(), (std::vector<std::string>{"id"}));
  EXPECT_TRUE(root->children()[1]->join_value_change());
  EXPECT_TRUE(root->children()[1]->is_array());
}

// Covers what a change may touch: keys that the forms write get new values in their old places,
// keys they lack go to the end, and keys unknown to them survive at each level checked.
TEST(MergeTreeTest, AChangedRebuiltTreeWritesItsFormsOverTheStoredObjects) {
  Json stored = parse_json(kStoredHead);
  // An additional element that the tree does not represent, to show that only the first one is
  // rewritten.
  stored.at("mergeProperties").as_array().push_back(JsonObject{{"id", "second"}});
  const auto root = rebuilt(stored);
  // The change is made two levels below the root, and the root's to_dict() must still notice it.
  root->find_by_node_id("src-addr")->add(entry("src-geo", "geo", {{"addr_id", "id"}}));
  const Json head = root->to_dict();

  // The seven stored keys keep their order; the five that only the head form has follow in the
  // order of that form.
  EXPECT_EQ(keys_of(head), (std::vector<std::string>{"id", "type", "name", "customKey", "mergeProperties", "attrs",
                                                     "disable", "processorThreadNum", "elementType", "mergeMode",
                                                     "isTransformed", "catalog"}));
  EXPECT_EQ(to_json_text(head.at("customKey")), R"({"kept": [1, 2.5, null]})");
  // The stored position was [120, 40]. "attrs" is a key of the head form, so the form's value
  // replaces it, unlike "customKey" above.
  EXPECT_EQ(to_json_text(head.at("attrs")), R"({"position": [0, 0]})");
  const JsonArray& properties = head.at("mergeProperties").as_array();
  ASSERT_EQ(properties.size(), 2u);
  EXPECT_EQ(to_json_text(properties[1]), R"({"id": "second"})");
  // Stored as "updateWrite": once the head is written again, the fixed type of a root applies.
  EXPECT_EQ(properties[0].at("mergeType").as_string(), "updateOrInsert");

  const Json& users = properties[0].at("children").at(0);
  // The unknown "uiHint" keeps its place, and the one key that was not stored,
  // "enableUpdateJoinKeyValue", is appended.
  EXPECT_EQ(keys_of(users), (std::vector<std::string>{"id", "tableName", "mergeType", "isArray", "targetPath",
                                                      "joinKeys", "arrayKeys", "uiHint", "children",
                                                      "enableUpdateJoinKeyValue"}));
  // The stored entry had no "children" key at all; the new entry brings it in, while the join keys
  // come out as they were.
  const Json& addr = users.at("children").at(0);
  EXPECT_EQ(to_json_text(addr.at("joinKeys")), R"([{"source": "user_id", "target": "id"}])");
  EXPECT_EQ(addr.at("children").at(0).at("id").as_string(), "src-geo");

  // A stored merge node without entries: kept as it is, then given a head form.
  const auto bare = rebuilt(parse_json(R"({"id": "merge-0", "type": "merge_table_processor", "extra": true})"));
  EXPECT_TRUE(bare->children().empty());
  // With no stored entries there is no element to write over, so the first added child makes
  // "mergeProperties" appear.
  bare->add(entry("src-users", "users"));
  const Json written = bare->to_dict();
  EXPECT_EQ(keys_of(written).front(), "id");
  EXPECT_TRUE(written.at("extra").as_bool());
  EXPECT_EQ(properties_of(written).at("children").at(0).at("tableName").as_string(), "users");
}

// Two kinds of refusal are told apart: an absent key raises KeyNotFound with the name of the key,
// and a value of the wrong kind raises InvalidValue with a full message.
TEST(MergeTreeTest, StoredEntriesWithMissingOrWrongValuesAreRefused) {
  struct Case {
    const char* properties;  // the first element of "mergeProperties"
    const char* message;
    bool missing;  // KeyNotFound naming the key, else InvalidValue
  };
  // The first row is complete at the root and lacks "isArray" only in its child, so entries below
  // the root are checked too. The third goes one step deeper, to a join key with a source but no
  // target.
  const Case cases[] = {
      {R"({"id": "m", "tableName": "t", "mergeType": "updateOrInsert", "isArray": false,
           "children": [{"id": "c", "tableName": "u", "mergeType": "updateWrite"}]})", "isArray", true},
      {R"({"id": "m", "mergeType": "updateOrInsert", "isArray": false})", "tableName", true},
      {R"({"id": "m", "tableName": "t", "mergeType": "updateOrInsert", "isArray": false,
           "children": [{"id": "c", "tableName": "u", "mergeType": "w", "isArray": false,
                         "joinKeys": [{"source": "a"}]}]})", "target", true},
      {R"({"id": "m", "tableName": "t", "mergeType": "updateOrInsert", "isArray": "yes"})",
       "Invalid node_dict, 'isArray' must be a boolean", false},
      {R"({"id": "m", "tableName": "t", "mergeType": "updateOrInsert", "isArray": false, "children": [1]})",
       "Invalid node_dict, 'children' must be a list of objects", false},
      {R"("not an object")", "Invalid node_dict, 'mergeProperties' must be a list of objects", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.properties);
    const Json stored = parse_json(std::string(R"({"id": "x", "type": "merge_table_processor", "mergeProperties": [)") +
                                   c.properties + "]}");
    if (c.missing) {
      try {
        // The line after this call runs only if nothing was thrown. An exception of another type
        // passes the catch and fails the test by itself.
        get_node_instance(stored);
        ADD_FAILURE() << "no error";
      } catch (const KeyNotFound& error) {
        EXPECT_EQ(error.key, c.message);
      }
    } else {
      try {
        get_node_instance(stored);
        ADD_FAILURE() << "no error";
      } catch (const InvalidValue& error) {
        EXPECT_STREQ(error.what(), c.message);
      }
    }
  }
}

// Follows the path of a script call: find the row of the class, bind positional and named
// arguments to its parameters, then construct the node from them.
TEST(MergeTreeTest, KindRowsMakeEntriesFromScriptArguments) {
  const NodeKind* merge = node_kinds().by_class("Merge");
  ASSERT_NE(merge, nullptr);
  EXPECT_EQ(merge->bases, (std::vector<std::string>{"MergeNode"}));
  // Compares pointers, so both lookups must lead to the same row.
  EXPECT_EQ(node_kinds().by_type("merge_table_processor"), merge);

  // The association arrives as a JSON list of lists and becomes pairs. Parameters that are not
  // given take the defaults checked below, among them "updateOrInsert" as the merge type.
  const Arguments arguments = bind_arguments("Merge", merge->parameters,
                                             JsonArray{"src-1", "orders", JsonArray{JsonArray{"a", "b"}}},
                                             JsonObject{{"isArray", true}, {"id", "m-1"}});
  const auto built = std::dynamic_pointer_cast<Merge>(merge->construct(arguments));
  ASSERT_TRUE(built);
  EXPECT_EQ(built->id(), "m-1");
  EXPECT_EQ(built->node_id(), "src-1");
  EXPECT_EQ(built->table_name(), "orders");
  EXPECT_EQ(built->association(), (Association{{"a", "b"}}));
  EXPECT_EQ(built->merge_type(), "updateOrInsert");
  EXPECT_EQ(built->target_path(), "");
  EXPECT_TRUE(built->is_array());
  EXPECT_TRUE(built->array_keys().empty());
  EXPECT_FALSE(built->join_value_change());
  EXPECT_TRUE(built->is_a("Merge") && built->is_a("MergeNode") && built->is_merge());
  EXPECT_FALSE(built->is_a("Filter"));

  // The plain entry kind accepts null for the association. Unlike a Merge, it is written in the
  // child form even without a father.
  const NodeKind* entry_kind = node_kinds().by_class("MergeNode");
  ASSERT_NE(entry_kind, nullptr);
  const NodePtr plain = entry_kind->construct(
      bind_arguments("MergeNode", entry_kind->parameters, JsonArray{"src-2", "users", nullptr}, JsonObject{}));
  EXPECT_EQ(plain->class_name(), "MergeNode");
  EXPECT_FALSE(plain->is_a("Merge"));
  EXPECT_EQ(keys_of(plain->to_dict()).front(), "id");  // always the child form

  struct Bad {
    JsonArray positional;
    const char* message;
  };
  // Text alone is no list of pairs, and a pair needs both halves. The last row fills the
  // parameters up to the seventh, arrayKeys, to reach a list in which only the second element is
  // wrong.
  const Bad bad[] = {
      {JsonArray{5, "orders", JsonArray{}}, "Merge() argument 'node_id' must be a text, not 5"},
      {JsonArray{"s", "orders", "id"},
       "Merge() argument 'association' must be a list of (source, target) field pairs, like [('id', 'id')]"},
      {JsonArray{"s", "orders", JsonArray{JsonArray{"a"}}},
       "Merge() argument 'association' must be a list of (source, target) field pairs, like [('id', 'id')]"},
      {JsonArray{"s", "orders", JsonArray{}, "updateWrite", "", false, JsonArray{"id", 3}},
       "Merge() argument 'arrayKeys' must be a list of texts"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.message);
    try {
      // Binding and constructing share one try block, so the test does not depend on which of the
      // two refuses the value.
      merge->construct(bind_arguments("Merge", merge->parameters, b.positional, JsonObject{}));
      ADD_FAILURE() << "no error";
    } catch (const WrongType& error) {
      EXPECT_STREQ(error.what(), b.message);
    }
  }
}

}  // namespace
}  // namespace brontel::pipeline

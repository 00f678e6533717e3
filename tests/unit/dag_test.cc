/*
 * Tests the pipeline graph, its JSON envelope and the relation view drawn from vertices and edges.
 * FakeNode stands in for real nodes, and its kind string decides whether the graph sees a source,
 * a sink, a merge node or a plain processor. Most Dag tests build a graph from a fresh Nodes set,
 * change it and compare the short texts made by edges_of and nodes_of, which read the envelope and
 * so check order as well as content. The rebuild tests need register_test_kind() first, because
 * Dag::to_instance looks up the node type by the name stored in the JSON.
 */
#include "pipeline/dag.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "core/script_errors.h"
#include "pipeline/nodes/node_factory.h"
#include "pipeline/nodes/node_kinds.h"
#include "pipeline/relation_view.h"

namespace brontel::pipeline {
namespace {

// A node whose kind decides how the graph treats it: "source", "sink"
// (also a source), "merge", or anything else for a plain processor. The
// label tells two objects with one id apart.
class FakeNode : public Node {
 public:
  FakeNode(std::string kind, std::string id, std::string label = "")
      : Node(JsonObject{{"id", id}}), kind_(std::move(kind)), label_(std::move(label)) {}

  std::string class_name() const override { return kind_; }
  Json to_dict() override {
    // The type value is what register_test_kind() registers for rebuilding, so the two must stay
    // the same.
    JsonObject json{{"id", id()}, {"type", "dag_test"}, {"kind", kind_}};
    // Written only when set, which keeps the exact envelope texts expected below free of an empty
    // label.
    if (!label_.empty()) json["label"] = label_;
    return json;
  }
  // A sink counts as a source as well, so a sink that has an edge out and no parent can be a head
  // to read from.
  bool is_source() const override { return kind_ == "source" || kind_ == "sink"; }
  bool is_sink() const override { return kind_ == "sink"; }
  bool is_merge() const override { return kind_ == "merge"; }

 private:
  std::string kind_;
  std::string label_;
};

NodePtr node(std::string kind, std::string id, std::string label = "") {
  return std::make_shared<FakeNode>(std::move(kind), std::move(id), std::move(label));
}

// The edges as "A>B A>C", in envelope order.
std::string edges_of(const Dag& dag) {
  // Goes through to_dict() rather than the graph's own members, so the envelope is checked along
  // with the edit.
  const Json envelope = dag.to_dict();
  std::string text;
  for (const Json& edge : envelope.at("edges").as_array()) {
    if (!text.empty()) text += ' ';
    text += std::string(edge.at("source").as_string()) + ">" + std::string(edge.at("target").as_string());
  }
  return text;
}

// The node ids as "A B C", in envelope order.
std::string nodes_of(const Dag& dag) {
  const Json envelope = dag.to_dict();
  std::string text;
  for (const Json& stored : envelope.at("nodes").as_array()) {
    if (!text.empty()) text += ' ';
    text += std::string(stored.at("id").as_string());
  }
  return text;
}

// Joins ids in the order given, with "" for an empty list, so a query that finds nothing compares
// equal to "".
std::string ids_of(const std::vector<NodePtr>& nodes) {
  std::string text;
  for (const NodePtr& each : nodes) text += (text.empty() ? "" : " ") + each->id();
  return text;
}

// One graph's worth of nodes: A a source, B and C plain, S a sink, M a merge node.
struct Nodes {
  NodePtr a = node("source", "A");
  NodePtr b = node("filter", "B");
  NodePtr c = node("js", "C");
  NodePtr s = node("sink", "S");
  NodePtr m = node("merge", "M");
};

TEST(DagEnvelope, HoldsEdgesThenNodesThenEverySetting) {
  Dag empty;
  EXPECT_EQ(to_json_text(empty.to_dict()), R"({"edges": [], "nodes": []})");
  // The default job type is a member of the graph only; the empty envelope above has no "type"
  // key.
  EXPECT_EQ(empty.job_type, "migrate");

  Nodes n;
  Dag chain("f1");
  chain.add_edge(n.a, n.b);
  chain.add_edge(n.b, n.s);
  chain.config(JsonObject{{"type", "initial_sync"}});
  // Compared as text, not as JSON values, so the order of keys counts: edges, nodes, then the
  // settings.
  EXPECT_EQ(to_json_text(chain.to_dict()),
            R"({"edges": [{"source": "A", "target": "B"}, {"source": "B", "target": "S"}], )"
            R"("nodes": [{"id": "A", "type": "dag_test", "kind": "source"}, )"
            R"({"id": "B", "type": "dag_test", "kind": "filter"}, )"
            R"({"id": "S", "type": "dag_test", "kind": "sink"}], "type": "initial_sync"})");
}

TEST(DagEnvelope, ConfigGivesTheLiveSettingsAndMergesKeyByKey) {
  Dag dag;
  dag.config(JsonObject{{"type", "initial_sync"}, {"readBatchSize", 100}});
  // config() without arguments hands out the stored settings by reference, so this write shows in
  // the envelope. The next call brings only readBatchSize, changing 100 to 500 and leaving "cdc"
  // alone.
  dag.config()["type"] = "cdc";
  dag.config(JsonObject{{"readBatchSize", 500}});
  EXPECT_EQ(to_json_text(dag.to_dict()), R"({"edges": [], "nodes": [], "type": "cdc", "readBatchSize": 500})");
}

TEST(DagEnvelope, ASettingCannotReplaceTheGraphsOwnLists) {
  Nodes n;
  Dag dag;
  dag.add_edge(n.a, n.s);
  // The settings hold keys named like the graph's own lists. The envelope must still show the real
  // edges and nodes, while the harmless "name" passes through.
  dag.config(JsonObject{{"edges", JsonArray{}}, {"nodes", "none"}, {"name", "x"}});
  EXPECT_EQ(edges_of(dag), "A>S");
  EXPECT_EQ(nodes_of(dag), "A S");
  EXPECT_EQ(dag.to_dict().at("name").as_string(), "x");
}

// One edit of an empty graph, with the edges and nodes it must leave, written as edges_of and
// nodes_of give them.
struct EditCase {
  std::string name;
  std::function<void(Dag&, const Nodes&)> edit;
  std::string edges;
  std::string nodes;
};
void PrintTo(const EditCase& edit, std::ostream* out) { *out << edit.name; }

class DagEdits : public testing::TestWithParam<EditCase> {};

TEST_P(DagEdits, LeaveTheExpectedGraph) {
  // Nodes and graph are made anew for each case, so no edit can leak into another.
  const Nodes n;
  Dag dag;
  GetParam().edit(dag, n);
  EXPECT_EQ(edges_of(dag), GetParam().edges);
  EXPECT_EQ(nodes_of(dag), GetParam().nodes);
}

// The node lists show that add_edge puts in missing ends, source before target, while a refused
// edge adds neither end. Sameness goes by id: a second object called A makes a self edge with the
// first.
INSTANTIATE_TEST_SUITE_P(
    Dag, DagEdits,
    testing::Values(
        EditCase{"AddNodeNeverLinked", [](Dag& d, const Nodes& n) { d.add_node(n.b); }, "", "B"},
        EditCase{"AddEdgeAddsMissingEnds", [](Dag& d, const Nodes& n) { d.add_edge(n.a, n.b); }, "A>B", "A B"},
        EditCase{"SelfEdgeChangesNothing", [](Dag& d, const Nodes& n) { d.add_edge(n.a, n.a); }, "", ""},
        EditCase{"SameIdOtherObjectIsASelfEdge",
                 [](Dag& d, const Nodes& n) { d.add_edge(n.a, node("source", "A")); }, "", ""},
        EditCase{"AbsentEndChangesNothing",
                 [](Dag& d, const Nodes& n) {
                   // Each call has one null end, and the end that is present is not added either.
                   d.add_edge(n.a, nullptr);
                   d.add_edge(nullptr, n.b);
                 },
                 "", ""},
        EditCase{"SameEdgeTwiceKeepsOne",
                 [](Dag& d, const Nodes& n) {
                   d.add_edge(n.a, n.b);
                   d.add_edge(n.a, n.b);
                 },
                 "A>B", "A B"},
        EditCase{"TargetsKeepTheirOrder",
                 [](Dag& d, const Nodes& n) {
                   // Nodes are listed in the order first seen: A and C, then B and S. Edges are
                   // grouped by source in that order, and the targets of A stay as added, so A>B
                   // comes second although it was added last.
                   d.add_edge(n.a, n.c);
                   d.add_edge(n.b, n.s);
                   d.add_edge(n.a, n.b);
                 },
                 "A>C A>B B>S", "A C B S"},
        EditCase{"DeleteNodeTakesItsEdgesBothWays",
                 [](Dag& d, const Nodes& n) {
                   // B has an edge in and an edge out. Both go with it, and only the direct A>S is
                   // left.
                   d.add_edge(n.a, n.b);
                   d.add_edge(n.b, n.s);
                   d.add_edge(n.a, n.s);
                   d.delete_node("B");
                 },
                 "A>S", "A S"},
        EditCase{"DeleteUnknownNodeChangesNothing",
                 [](Dag& d, const Nodes& n) {
                   d.add_edge(n.a, n.b);
                   d.delete_node("Z");
                 },
                 "A>B", "A B"},
        EditCase{"DeleteEdgeKeepsItsNodes",
                 [](Dag& d, const Nodes& n) {
                   d.add_edge(n.a, n.b);
                   d.add_edge(n.a, n.s);
                   // B loses its last edge here but stays in the graph as an unlinked node.
                   d.delete_edge("A", "B");
                 },
                 "A>S", "A B S"},
        EditCase{"DeleteEdgeWithUnknownOrEqualIdsChangesNothing",
                 [](Dag& d, const Nodes& n) {
                   d.add_edge(n.a, n.b);
                   // An unknown target, an unknown source, two equal ids and the reverse of a real
                   // edge. Edges have a direction, so deleting B to A leaves A>B.
                   d.delete_edge("A", "Z");
                   d.delete_edge("Z", "B");
                   d.delete_edge("A", "A");
                   d.delete_edge("B", "A");
                 },
                 "A>B", "A B"},
        EditCase{"UpdateOfAnAbsentNodeAddsIt", [](Dag& d, const Nodes& n) { d.update_node(n.c); }, "", "C"}),
    [](const testing::TestParamInfo<EditCase>& info) { return info.param.name; });

TEST(DagNodes, ASecondObjectWithAKnownIdReplacesItAndKeepsItsEdges) {
  Nodes n;
  // add_node and update_node must behave alike when the id is known, so both run through the same
  // checks.
  for (const bool by_update : {false, true}) {
    Dag dag;
    dag.add_edge(n.a, n.b);
    dag.add_edge(n.b, n.s);
    const NodePtr other_b = node("filter", "B", "second");
    by_update ? dag.update_node(other_b) : dag.add_node(other_b);
    // Compares pointers. Both objects have the id B, so comparing ids would not tell whether the
    // stored one was replaced.
    EXPECT_EQ(dag.get_node("B"), other_b);
    EXPECT_EQ(edges_of(dag), "A>B B>S");
    EXPECT_EQ(nodes_of(dag), "A B S");
  }
  Dag dag;
  // Looking up an absent node gives null, whereas adding a null node throws, unlike add_edge,
  // which ignores a null end.
  EXPECT_EQ(dag.get_node("B"), nullptr);
  EXPECT_THROW(dag.add_node(nullptr), InvalidValue);
}

// A graph to build and the answers of the three queries on it, with "" where a query finds no
// node.
struct QueryCase {
  std::string name;
  std::function<void(Dag&, const Nodes&)> build;
  std::string source_of_s;  // get_source_node("S")
  std::string read_from;    // get_read_from_nodes()
  std::string target;       // get_target_node(), "" for none
};
void PrintTo(const QueryCase& query, std::ostream* out) { *out << query.name; }

class DagQueries : public testing::TestWithParam<QueryCase> {};

TEST_P(DagQueries, FindParentHeadsAndTarget) {
  const Nodes n;
  Dag dag;
  GetParam().build(dag, n);
  // A null result is turned into "", so absent nodes can be compared as text too.
  const NodePtr source = dag.get_source_node("S");
  EXPECT_EQ(source ? source->id() : "", GetParam().source_of_s);
  EXPECT_EQ(ids_of(dag.get_read_from_nodes()), GetParam().read_from);
  const NodePtr target = dag.get_target_node();
  EXPECT_EQ(target ? target->id() : "", GetParam().target);
}

// A head is a source node with edges out and no parent. The target is found by taking the first
// node without edges out, and it counts only if that node is a sink.
INSTANTIATE_TEST_SUITE_P(
    Dag, DagQueries,
    testing::Values(
        QueryCase{"Empty", [](Dag&, const Nodes&) {}, "", "", ""},
        QueryCase{"Chain",
                  [](Dag& d, const Nodes& n) {
                    d.add_edge(n.a, n.b);
                    d.add_edge(n.b, n.s);
                  },
                  "B", "A", "S"},
        // The first parent in graph order; a sink with an edge out is a head too.
        QueryCase{"TwoParents",
                  [](Dag& d, const Nodes& n) {
                    // C comes before A in the graph, so it is the parent found for S, but it is no
                    // source and so no head. S has parents and is no head either. B is the one
                    // node without edges out, and it is no sink, so there is no target.
                    d.add_edge(n.c, n.s);
                    d.add_edge(n.a, n.s);
                    d.add_edge(n.s, n.b);
                  },
                  "C", "A", ""},
        QueryCase{"UnlinkedNodeIsNoHeadAndStopsTheTargetSearch",
                  [](Dag& d, const Nodes& n) {
                    // C has no edges out and comes first, so the search for the target ends there
                    // with nothing, although S further on is a sink. A2 is a source but has no
                    // edge out, so it is no head.
                    d.add_node(n.c);
                    d.add_node(node("source", "A2"));
                    d.add_edge(n.a, n.s);
                  },
                  "A", "A", ""},
        QueryCase{"ANodeWithoutParentIsItsOwnSource", [](Dag& d, const Nodes& n) { d.add_edge(n.s, n.b); }, "S",
                  "S", ""},
        QueryCase{"EveryNodeHasEdgesOut",
                  [](Dag& d, const Nodes& n) {
                    // Each node is the other's parent and has an edge out, which leaves neither a
                    // head nor a target.
                    d.add_edge(n.a, n.s);
                    d.add_edge(n.s, n.a);
                  },
                  "A", "", ""}),
    [](const testing::TestParamInfo<QueryCase>& info) { return info.param.name; });

TEST(DagJoin, CopiesAnotherGraphAndRedirectsItsMergeNodeToOurs) {
  Nodes n;
  const NodePtr root = node("merge", "ROOT");
  const NodePtr child_source = node("source", "A2");
  Dag child;
  // Two branches of the child end in its merge node M: A2>C>M and B>M.
  child.add_edge(child_source, n.c);
  child.add_edge(n.c, n.m);
  child.add_edge(n.b, n.m);

  Dag parent;
  parent.add_edge(n.a, root);
  // The edges C>M and B>M are turned to ROOT, and M itself is not copied. The copied nodes follow
  // those already in the parent: A and ROOT, then A2, C and B.
  parent.add_extra_nodes_and_edges(root, &child, nullptr);
  EXPECT_EQ(nodes_of(parent), "A ROOT A2 C B");
  EXPECT_EQ(edges_of(parent), "A>ROOT A2>C C>ROOT B>ROOT");

  // Without a merge node of ours, edges at theirs have nowhere to go.
  Dag plain;
  // Both edges to M are dropped here, yet B is still copied and ends up without any edge.
  plain.add_extra_nodes_and_edges(nullptr, &child, nullptr);
  EXPECT_EQ(nodes_of(plain), "A2 C B");
  EXPECT_EQ(edges_of(plain), "A2>C");
}

TEST(DagJoin, JoiningItselfOrNothingAddsOnlyWhatIsNew) {
  Nodes n;
  Dag dag;
  dag.add_edge(n.a, n.b);
  dag.add_edge(n.b, n.s);  // what a pipeline's edge() adds before joining itself
  // The graph is both the one read and the one changed, so joining must cope with that and add no
  // second copy of a node or edge.
  dag.add_extra_nodes_and_edges(nullptr, &dag, nullptr);
  dag.add_extra_nodes_and_edges(nullptr, nullptr, nullptr);
  EXPECT_EQ(nodes_of(dag), "A B S");
  EXPECT_EQ(edges_of(dag), "A>B B>S");
}

TEST(DagReplace, TheNewNodeTakesTheOldOnesPlaceAndEdges) {
  Nodes n;
  Dag dag;
  dag.add_edge(n.a, n.b);
  dag.add_edge(n.c, n.b);
  dag.add_edge(n.b, n.s);
  // M takes the second place, where B stood, and not the end of the list. Since edges are grouped
  // by source in node order, M>S is listed before C>M.
  dag.replace_node(n.b, n.m);
  EXPECT_EQ(nodes_of(dag), "A M C S");
  EXPECT_EQ(edges_of(dag), "A>M M>S C>M");
  EXPECT_EQ(dag.get_node("B"), nullptr);
  EXPECT_EQ(dag.get_node("M"), n.m);
}

TEST(DagReplace, ANewNodeAlreadyInTheGraphGainsTheOldOnesEdges) {
  Nodes n;
  Dag dag;
  dag.add_edge(n.a, n.b);
  dag.add_edge(n.b, n.c);  // old to new: would become a self edge
  dag.add_edge(n.c, n.s);
  dag.add_edge(n.b, n.s);
  // A>B becomes A>C. B>C would lead from C to itself and is dropped, and B>S becomes C>S, which is
  // there already and is kept once. C stays at its own place in the list.
  dag.replace_node(n.b, n.c);
  EXPECT_EQ(nodes_of(dag), "A C S");
  EXPECT_EQ(edges_of(dag), "A>C C>S");
}

TEST(DagReplace, AnOldNodeOutsideTheGraphOnlyAddsTheNewOne) {
  Nodes n;
  Dag dag;
  dag.add_edge(n.a, n.s);
  // Neither M nor null is in the graph, so there are no edges to take over and the new nodes are
  // appended unlinked.
  dag.replace_node(n.m, n.b);
  dag.replace_node(nullptr, n.c);
  EXPECT_EQ(nodes_of(dag), "A S B C");
  EXPECT_EQ(edges_of(dag), "A>S");
}

// Rebuilds the test node from the JSON it writes.
void register_test_kind() {
  // A static local is initialised once per process, so each rebuild test can call this without
  // adding the kind twice.
  static const bool added = [] {
    add_node_kind(NodeKind{.class_name = "DagTestNode",
                           .rebuilds = {"dag_test"},
                           .rebuild = [](const JsonObject& json) -> NodePtr {
                             // to_dict() leaves out an empty label, so the key may be missing; the
                             // other two are always written.
                             const Json* label = json.if_contains("label");
                             return node(std::string(json.at("kind").as_string()),
                                         std::string(json.at("id").as_string()),
                                         label != nullptr ? std::string(label->as_string()) : "");
                           }});
    return true;
  }();
  (void)added;
}

TEST(DagRebuild, AStoredEnvelopeGivesTheSameGraph) {
  register_test_kind();
  Nodes n;
  Dag dag;
  dag.add_edge(n.a, n.b);
  dag.add_edge(n.b, n.s);
  // C has no edge, so only the node list can bring it back.
  dag.add_node(n.c);
  dag.config(JsonObject{{"type", "initial_sync"}});
  const Dag rebuilt = Dag::to_instance(dag.to_dict(), "again");
  EXPECT_EQ(rebuilt.name, "again");
  // The stored "type" setting is not taken over: the rebuilt graph has the default job type and no
  // settings, while nodes, edges and order match.
  EXPECT_EQ(rebuilt.job_type, "migrate");
  EXPECT_TRUE(rebuilt.setting.empty());
  EXPECT_EQ(edges_of(rebuilt), "A>B B>S");
  EXPECT_EQ(nodes_of(rebuilt), "A B S C");
  // Shows that the kind went through the JSON and that S came back as a sink, not as a plain node.
  EXPECT_TRUE(rebuilt.get_node("S")->is_sink());
}

TEST(DagRebuild, EdgesNamingNoStoredNodeAreDropped) {
  register_test_kind();
  // The edges are, in turn: an unknown target, an unknown source, no target, a number as source, a
  // bare string, and the one good edge. Bad edges are skipped without an error, unlike bad nodes.
  const Json envelope = parse_json(R"({"nodes": [{"id": "A", "type": "dag_test", "kind": "source"},
      {"id": "B", "type": "dag_test", "kind": "sink"}],
    "edges": [{"source": "A", "target": "Z"}, {"source": "Y", "target": "B"}, {"source": "A"},
      {"source": 1, "target": "B"}, "A>B", {"source": "A", "target": "B"}]})");
  const Dag dag = Dag::to_instance(envelope, "f");
  EXPECT_EQ(edges_of(dag), "A>B");
  EXPECT_EQ(nodes_of(dag), "A B");
}

TEST(DagRebuild, RefusedNodesAndMalformedEnvelopesFail) {
  register_test_kind();
  // Turns the outcome into one text, so that the error type and its detail are compared together.
  // If nothing is thrown, "no error" makes the comparison fail.
  const auto message_of = [](const std::string& text) -> std::string {
    try {
      Dag::to_instance(parse_json(text), "f");
    } catch (const KeyNotFound& error) {
      return "KeyNotFound " + error.key;
    } catch (const InvalidValue& error) {
      return std::string("InvalidValue ") + error.what();
    }
    return "no error";
  };
  // A missing list is reported as a missing key, while a list of the wrong JSON type, or an
  // envelope that is no object, is an invalid value.
  const std::map<std::string, std::string> cases = {
      {R"({"nodes": [{"id": "A", "type": "no_such_kind"}], "edges": []})",
       "InvalidValue Node type no_such_kind not supported"},
      {R"({"nodes": [{"id": "A"}], "edges": []})", "InvalidValue Invalid node_dict"},
      {R"({"edges": []})", "KeyNotFound nodes"},
      {R"({"nodes": []})", "KeyNotFound edges"},
      {R"({"nodes": {}, "edges": []})", R"(InvalidValue Invalid dag: "nodes" is not a list)"},
      {"null", "InvalidValue Invalid dag: not an object"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(message_of(text), expected) << text;
}

RelationNodePtr vertex(std::string id, std::string name) {
  return std::make_shared<RelationNode>(std::move(id), std::move(name));
}

TEST(RelationView, ShowsEachHeadWithWhatItLeadsTo) {
  RelationGraph graph;
  graph.addVertex(vertex("64f0c2aa00000000a1b2c3", "src"));
  graph.addVertex(vertex("64a2786580461991b8f491", "dst"));
  graph.addEdgeById("64f0c2aa00000000a1b2c3", "64a2786580461991b8f491");
  // The view shows the name and the last six characters of the id, so 64f0c2aa00000000a1b2c3
  // appears as a1b2c3.
  EXPECT_EQ(graph.to_relation(), std::vector<std::string>{"src-(a1b2c3) --> [dst-(d4e5f6)]"});
}

TEST(RelationView, AVertexThatBecomesATargetStopsBeingAHead) {
  RelationGraph graph;
  for (const char* id : {"1", "2", "3", "4"}) graph.addVertex(vertex(id, std::string("v") + id));
  // Adding an id again raises vertexNum() to 5, but the vertex list still holds four.
  graph.addVertex(vertex("4", "v4"));
  EXPECT_EQ(graph.vertexNum(), 5);
  EXPECT_EQ(graph.vertexList().size(), 4u);
  graph.addEdgeById("2", "3");
  graph.addEdgeById("4", "3");
  // Until now 2 was a head; as a target of 1 it stops being one. The next edge does the same to 4,
  // so a single line starting at 1 is left. Vertex 3 is reached by two paths and shown under both.
  graph.addEdgeById("1", "2");
  graph.addEdgeById("2", "4");
  EXPECT_EQ(graph.to_relation(), std::vector<std::string>{"v1-(1) --> [v2-(2) --> [v3-(3), v4-(4) --> [v3-(3)]]]"});
  EXPECT_EQ(graph.child_node().size(), 3u);
  EXPECT_EQ(graph.getVertex("9"), nullptr);
}

TEST(RelationView, ACycleEndsAtTheVertexMetAgain) {
  RelationGraph graph;
  for (const char* id : {"1", "2", "3"}) graph.addVertex(vertex(id, std::string("v") + id));
  graph.addEdgeById("1", "2");
  graph.addEdgeById("2", "3");
  // Closes the loop 2, 3, 2, and the next edge links 3 to itself. Walking from 1, the second
  // meeting with 2 or 3 prints the vertex without its targets, which is what ends the walk.
  graph.addEdgeById("3", "2");
  graph.addEdgeById("3", "3");
  EXPECT_EQ(graph.to_relation(),
            std::vector<std::string>{"v1-(1) --> [v2-(2) --> [v3-(3) --> [v2-(2), v3-(3)]]]"});
}

TEST(RelationView, LinkingAnIdThatIsNoVertexNamesThatId) {
  RelationGraph graph;
  graph.addVertex(vertex("1", "v1"));
  // The source id is checked before the target id, so when both are unknown, x is the one named.
  for (const auto& [from, to, missing] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"x", "y", "x"}, {"x", "1", "x"}, {"1", "y", "y"}}) {
    try {
      graph.addEdgeById(from, to);
      ADD_FAILURE() << from << " -> " << to;
    } catch (const KeyNotFound& error) {
      EXPECT_EQ(error.key, missing);
    }
  }
  // Vertex 1 is in the graph, but the failed links left it without a target, and a vertex that
  // leads nowhere gets no line.
  EXPECT_TRUE(graph.to_relation().empty());
}

}  // namespace
}  // namespace brontel::pipeline

// brontel._native.nodes: the node classes and the task graph. Reading an
// attribute a connection node does not have yields a Source for the table
// of that name on the same connection (`src.users`).
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "arguments.h"
#include "bindings.h"
#include "catalog/connection_variables.h"
#include "core/py_literal.h"
#include "json_convert.h"
#include "pipeline/dag.h"
#include "pipeline/nodes/node_factory.h"
#include "pipeline/nodes/sink.h"
#include "pipeline/nodes/source.h"
#include "pipeline/relation_view.h"

namespace py = pybind11;

namespace brontel::bindings {
namespace {

using pipeline::BaseNode;
using pipeline::Dag;
using pipeline::Node;
using pipeline::NodeConnection;
using pipeline::NodePtr;
using pipeline::Sink;
using pipeline::Source;
using OptionalText = std::optional<std::string>;

// A connection handle, a connection variable (its connection's name), or
// a text naming a connection (and a table); anything else is refused.
NodeConnection node_connection(py::handle connection, const char* call) {
  // Fills exactly one half of the pair: a handle goes into the second field, a name into the
  // first. The text "mysql1" thus gives {"mysql1", nullopt}. The exact types are tested first
  // because the last step accepts text alone and reports the three allowed forms on failure.
  if (py::isinstance<datasource::Connection>(connection)) return {std::nullopt, connection.cast<datasource::Connection>()};
  if (py::isinstance<catalog::QuickDataSourceMigrateJob>(connection)) {
    return {connection.cast<const catalog::QuickDataSourceMigrateJob&>().connection_name(), std::nullopt};
  }
  return {text_argument(connection, {call, "connection"}, "a text, a connection or a connection variable"),
          std::nullopt};
}

// A node's short form: its class and what names it; a source or sink its
// connection and table ("Source(mysql1.users)"), a processor its name
// when it has one, and its id.
std::string node_repr(const Node& node) {
  // Sources and sinks share BaseNode, so one cast separates them from processors. The table is a
  // JSON value with three cases: a string gives connection.table, null gives the connection alone,
  // and anything else, such as a list of tables, is printed as a Python literal after "tables=".
  if (const auto* base = dynamic_cast<const BaseNode*>(&node)) {
    const Json& table = base->table();
    if (table.is_string()) return node.class_name() + "(" + base->name() + "." + std::string(table.get_string()) + ")";
    if (table.is_null()) return node.class_name() + "(" + base->name() + ")";
    return node.class_name() + "(" + base->name() + ", tables=" + to_py_literal(table) + ")";
  }
  std::string out = node.class_name() + "(";
  // The name is looked up in the node's document and skipped when it is missing or not a string,
  // while the id is printed either way. A node of class X with name n and id 7 reads X(name='n',
  // id='7').
  const Json* name = pipeline::find_field(node.document(), "name");
  if (name != nullptr && name->is_string()) out += "name=" + py_str_repr(name->get_string()) + ", ";
  return out + "id=" + py_str_repr(node.id()) + ")";
}

// Keeps "not set" apart from "set to nothing": an empty optional becomes None, an empty vector an
// empty list.
py::object optional_names(const std::optional<std::vector<std::string>>& names) {
  return names ? py::cast(*names) : py::object(py::none());
}

// Methods that return their node return the same Python object.
template <class NodeClass, class Method>
auto chained(Method method) {
  // Takes self as a Python object rather than a C++ reference, so the returned value is the very
  // object the script holds and calls can be strung together. The argument is converted to JSON
  // first, and what the C++ method returns is dropped.
  return [method](py::object self, py::object value) {
    (self.cast<NodeClass&>().*method)(from_python(value));
    return self;
  };
}

template <class NodeClass, class Method>
auto chained_plain(Method method) {
  // The same for methods without an argument, as in source.enableDDL().disableDDL().
  return [method](py::object self) {
    (self.cast<NodeClass&>().*method)();
    return self;
  };
}

// Registers Node, BaseNode, Source and Sink in that order, because pybind11 refuses a class whose
// base is not registered yet. They all use shared_ptr holders, which lets Python and a task graph
// share one node.
void bind_node_classes(py::module_& m) {
  py::class_<Node, NodePtr>(m, "Node")
      .def_property("id", [](const Node& self) { return self.id(); },
                    [](Node& self, std::string id) { self.set_id(std::move(id)); })
      .def("to_dict", [](Node& self) { return released([&] { return self.to_dict(); }); })
      .def("__repr__", &node_repr);

  // The table can be read under three names, table, tableName and table_name, which give the same
  // value.
  py::class_<BaseNode, Node, std::shared_ptr<BaseNode>>(m, "BaseNode")
      .def_property("mode", &BaseNode::mode, [](BaseNode& self, std::string mode) { self.set_mode(std::move(mode)); })
      .def_property_readonly("connection", [](const BaseNode& self) { return self.connection(); })
      .def_property_readonly("table", [](const BaseNode& self) { return self.table(); })
      .def_property_readonly("tableName", [](const BaseNode& self) { return self.table(); })
      .def_property_readonly("table_name", [](const BaseNode& self) { return self.table(); })
      .def_property_readonly("connectionId", &BaseNode::connection_id)
      .def_property_readonly("databaseType", &BaseNode::database_type)
      .def_property_readonly("name", &BaseNode::name)
      .def_property_readonly("config_type", &BaseNode::config_type)
      .def_property_readonly("primary_key", [](const BaseNode& self) { return optional_names(self.primary_key()); })
      .def_property(
          "setting", [](const BaseNode& self) { return Json(self.setting()); },
          [](BaseNode& self, py::object value) {
            // Replaces the whole setting through the reference that setting() returns. The getter
            // hands out a copy, so changing a key of the dict it returns does not reach the node;
            // a script has to assign the changed dict back.
            self.setting() = dict_argument(value, {"BaseNode", "setting"});
          })
      .def(
          "config",
          [](BaseNode& self, py::object config, bool keep_extra) {
            // None becomes JSON null, and both forms go to the same C++ method. The conversion
            // must come before released, since it reads Python objects.
            const Json value = config.is_none() ? Json(nullptr) : from_python(config);
            return released([&] { return self.config(value, keep_extra); });
          },
          py::arg("config") = py::none(), py::arg("keep_extra") = true)
      .def(
          "update_node_config",
          [](BaseNode& self, py::object config) {
            self.update_node_config(dict_argument(config, {"update_node_config", "config"}));
          },
          py::arg("config"))
      .def("test", [](BaseNode& self) { released([&] { self.test(); return 0; }); })
      .def(
          "_getTableId",
          [](BaseNode& self, const std::string& table) { return released([&] { return self.get_table_id(table); }); },
          py::arg("tableName"))
      .def("cache_status", [](const BaseNode& self) { return released([&] { return self.cache_status(); }); })
      // Names the node lacks: the table of that name on the same connection.
      .def("__getattr__", [](const BaseNode& self, const std::string& name) -> NodePtr {
        // Python calls __getattr__ after normal lookup has failed, so bound members win over
        // tables of the same name. Names starting with an underscore are refused because Python's
        // own protocols probe for such names (copy looks for __deepcopy__) and would otherwise get
        // a Source back. A table with such a name needs Source(connection, "_name").
        if (name.empty() || name[0] == '_') throw py::attribute_error(name);
        // Passes the connection handle itself and leaves the name empty, so the new Source uses
        // the connection this node already has.
        const NodeConnection same{std::nullopt, self.connection()};
        return released([&] { return std::make_shared<Source>(same, Json(name)); });
      });

  // Conversions come first and the construction runs without the GIL. The setters bound through
  // chained return the node itself, so several can follow each other in one expression.
  py::class_<Source, BaseNode, std::shared_ptr<Source>>(m, "Source")
      .def(py::init([](py::object connection, py::object table, OptionalText table_re) {
             // Connection and table are turned into C++ values here, since the constructor call
             // below may not touch Python objects.
             const NodeConnection resolved = node_connection(connection, "Source");
             const Json tables = from_python_or_null(table);
             return released([&] { return std::make_shared<Source>(resolved, tables, table_re); });
           }),
           py::arg("connection"), py::arg("table") = py::none(), py::arg("table_re") = py::none())
      .def_static("to_instance", [](py::object stored) {
        const Json node = from_python(stored);
        return released([&] { return Source::to_instance(node); });
      }, py::arg("node_dict"))
      .def("enableDDL", chained_plain<Source>(&Source::enable_ddl))
      .def("disableDDL", chained_plain<Source>(&Source::disable_ddl))
      .def("enablePreImage", chained_plain<Source>(&Source::enable_pre_image))
      .def("disable_filling_modified_data", chained_plain<Source>(&Source::disable_filling_modified_data))
      .def("increase_read_size", chained<Source>(&Source::increase_read_size), py::arg("size"))
      .def("initial_read_size", chained<Source>(&Source::initial_read_size), py::arg("size"))
      .def("initial_hash_read_size", chained<Source>(&Source::initial_hash_read_size), py::arg("size"))
      .def("initial_read_threads", chained<Source>(&Source::initial_read_threads), py::arg("size"))
      .def("exists", [](const Source& self) { return released([&] { return self.exists(); }); })
      .def("connection_type", [](const Source& self) { return released([&] { return self.connection_type(); }); })
      .def("load_schema", [](const Source& self) { return released([&] { return self.load_schema(); }); });

  // Sink derives from Source, so it also offers the Source methods bound above and is accepted
  // wherever a Source or BaseNode is expected.
  py::class_<Sink, Source, std::shared_ptr<Sink>>(m, "Sink")
      .def(py::init([](py::object connection, py::object table) {
             // Works as in Source, but without a table_re argument; errors name "Sink" as the
             // call.
             const NodeConnection resolved = node_connection(connection, "Sink");
             const Json tables = from_python_or_null(table);
             return released([&] { return std::make_shared<Sink>(resolved, tables); });
           }),
           py::arg("connection"), py::arg("table") = py::none())
      .def_static("to_instance", [](py::object stored) {
        const Json node = from_python(stored);
        return released([&] { return Sink::to_instance(node); });
      }, py::arg("node_dict"))
      .def("keepData", &Sink::keep_data)
      .def("keep_data", &Sink::keep_data)
      .def("cleanData", &Sink::clean_data)
      .def("clean_data", &Sink::clean_data)
      .def("clean_table", &Sink::clean_table)
      .def("set_cdc_threads", chained<Sink>(&Sink::set_cdc_threads), py::arg("t") = 1)
      .def("set_init_thread", chained<Sink>(&Sink::set_init_thread), py::arg("t"))
      .def("set_write_batch", chained<Sink>(&Sink::set_write_batch), py::arg("batch") = 500)
      .def("set_write_wait", chained<Sink>(&Sink::set_write_wait), py::arg("t") = 500)
      .def("custom_message_body_format", chained<Sink>(&Sink::custom_message_body_format), py::arg("js"));

  m.def("get_node_instance", [](py::object stored) {
    // The stored form is copied into JSON first, so the node can be built from it without the GIL.
    const Json node = from_python(stored);
    return released([&] { return pipeline::get_node_instance(node); });
  }, py::arg("node_dict"));
  // Wraps the Node type registered above in a new handle, as registering the same C++ type twice
  // is an error in pybind11. The __getattr__ added there serves nodes outside BaseNode, because
  // BaseNode defines its own, which Python finds first.
  py::class_<Node, NodePtr> node_class(m.attr("Node"));
  bind_node_kind_methods(node_class, m);
}

// A graph of another pipeline, or none for a plain node.
const Dag* graph_of(py::handle value) {
  // The Dag test has to come first, since a Dag's own `dag` property yields its dictionary form
  // and not a Dag. The returned pointer is borrowed from the Python object and is valid only while
  // that object lives.
  if (py::isinstance<Dag>(value)) return &value.cast<const Dag&>();
  // hasattr alone is not enough: a source node answers any unknown name with a Source, so its
  // `dag` exists but is no Dag. The isinstance test turns that case into a null pointer.
  if (py::hasattr(value, "dag") && py::isinstance<Dag>(value.attr("dag"))) return &value.attr("dag").cast<const Dag&>();
  return nullptr;
}

// None becomes a null pointer; an object that is not a Node makes the cast throw.
NodePtr optional_node(py::handle node) { return node.is_none() ? nullptr : node.cast<NodePtr>(); }

// Id to node, in the map's order.
template <class Map>
py::dict vertices(const Map& map) {
  // The dict is built anew, so adding or removing keys leaves the graph as it is, while the values
  // stand for the nodes themselves.
  py::dict out;
  for (const auto& [id, node] : map) out[py::str(id)] = py::cast(node);
  return out;
}

// Calls that edit the graph keep the GIL, whereas to_dict and to_instance release it around the
// C++ work.
void bind_dag(py::module_& m) {
  py::class_<Dag, std::shared_ptr<Dag>>(m, "Dag")
      .def(py::init<std::string>(), py::arg("name") = "")
      .def_readwrite("name", &Dag::name)
      .def_readwrite("jobType", &Dag::job_type)
      .def_property(
          "setting", [](const Dag& self) { return Json(self.setting); },
          [](Dag& self, py::object value) {
            // As with BaseNode.setting, assignment replaces the whole value and reading yields a
            // copy.
            self.setting = dict_argument(value, {"Dag", "setting"});
          })
      .def_property_readonly("graph", [](const Dag& self) {
        // Maps a node id to its targets. The dict is a copy, so edges are changed through add_edge
        // and delete_edge.
        py::dict out;
        for (const auto& [id, targets] : self.graph()) out[py::str(id)] = py::cast(targets);
        return out;
      })
      .def_property_readonly("node_map", [](const Dag& self) { return vertices(self.node_map()); })
      .def("add_node", [](Dag& self, NodePtr node) { self.add_node(node); }, py::arg("node"))
      .def("add_edge", [](Dag& self, py::object source, py::object target) {
        // Either end may be None, which reaches the graph as a null node.
        self.add_edge(optional_node(source), optional_node(target));
      }, py::arg("source"), py::arg("target"))
      .def("delete_node", [](Dag& self, const std::string& id) { self.delete_node(id); }, py::arg("node_id"))
      .def("delete_edge", [](Dag& self, const std::string& source, const std::string& target) {
        self.delete_edge(source, target);
      }, py::arg("source_id"), py::arg("target_id"))
      .def("get_node", [](const Dag& self, const std::string& id) { return self.get_node(id); }, py::arg("node_id"))
      .def("update_node", [](Dag& self, NodePtr node) { self.update_node(node); }, py::arg("node"))
      .def("get_source_node", [](const Dag& self, const std::string& id) { return self.get_source_node(id); },
           py::arg("target_node_id"))
      .def("get_read_from_nodes", &Dag::get_read_from_nodes)
      .def("get_target_node", &Dag::get_target_node)
      .def("config", [](Dag& self, py::object config) -> py::object {
        // One method reads and writes: without an argument it returns the configuration, with a
        // dict it applies it and returns None. An empty dict still counts as a write, since the
        // test is for None.
        if (config.is_none()) return to_python(self.config());
        self.config(dict_argument(config, {"Dag.config", "config"}));
        return py::none();
      }, py::arg("config") = py::none())
      .def("add_extra_nodes_and_edges", [](Dag& self, py::object merge_node, py::object s, py::object sink) {
        // The borrowed graph pointers stay within this call, while the caller's arguments are
        // still alive. A plain node passed as s or sink arrives as null.
        self.add_extra_nodes_and_edges(optional_node(merge_node), graph_of(s), graph_of(sink));
      }, py::arg("mergeNode"), py::arg("s"), py::arg("sink"))
      .def("replace_node", [](Dag& self, py::object old_node, NodePtr new_node) {
        self.replace_node(optional_node(old_node), new_node);
      }, py::arg("old_node"), py::arg("new_node"))
      .def("to_dict", [](const Dag& self) { return released([&] { return self.to_dict(); }); })
      .def_property_readonly("dag", [](const Dag& self) { return released([&] { return self.to_dict(); }); })
      .def_static("to_instance", [](py::object envelope, const std::string& name) {
        // The envelope is converted under the GIL, then the graph is rebuilt from plain JSON
        // without it.
        const Json value = from_python(envelope);
        return released([&] { return Dag::to_instance(value, name); });
      }, py::arg("dag_dict"), py::arg("name") = "");
  // Calls to_dict by name on the Python side, so it works for any object that has such a method,
  // including classes written in Python.
  m.def("gen_dag_stage", [](py::object node) { return node.attr("to_dict")(); }, py::arg("obj"));
}

// The relation view, a display graph of a stored task (Node and Graph).
void bind_relation_view(py::module_& parent) {
  using pipeline::RelationGraph;
  using pipeline::RelationNode;
  // A submodule of its own, because its Node class would otherwise take the name of the pipeline's
  // Node.
  py::module_ m = parent.def_submodule("relation", "The relation view of a task's nodes");
  py::class_<RelationNode, pipeline::RelationNodePtr>(m, "Node")
      .def(py::init([](std::string node_id, std::string name, py::object config) {
             // A config of None becomes an empty object, so a RelationNode is built with an object
             // in either case.
             const JsonObject settings = optional_dict_argument(config, {"Node", "config"}).value_or(JsonObject());
             return std::make_shared<RelationNode>(std::move(node_id), std::move(name), settings);
           }),
           py::arg("node_id"), py::arg("name"), py::arg("config") = py::none())
      .def_readwrite("name", &RelationNode::name)
      .def_readwrite("node_id", &RelationNode::node_id)
      .def_property_readonly("config", [](const RelationNode& self) { return Json(self.config); })
      .def_property_readonly("connectedTo", [](const RelationNode& self) { return vertices(self.connectedTo); })
      .def("addNeighbor", &RelationNode::addNeighbor, py::arg("node"))
      .def("__str__", &RelationNode::to_string);
  py::class_<RelationGraph>(m, "Graph")
      .def(py::init<>())
      .def("addVertex", [](RelationGraph& self, py::args nodes) {
        // Nodes are added one by one, and the first argument that is not a relation node throws.
        // With addVertex(a, 3) the vertex a is already in the graph when the error is raised.
        for (const auto& node : nodes) self.addVertex(node.cast<pipeline::RelationNodePtr>());
      })
      .def("getVertex", [](const RelationGraph& self, const std::string& id) { return self.getVertex(id); },
           py::arg("node_id"))
      .def("addEdgeById", [](RelationGraph& self, const std::string& from, const std::string& to) {
        self.addEdgeById(from, to);
      }, py::arg("f_id"), py::arg("t_id"))
      .def("to_relation", &RelationGraph::to_relation)
      .def_property_readonly("vertexList", [](const RelationGraph& self) { return vertices(self.vertexList()); })
      .def_property_readonly("vertexNum", &RelationGraph::vertexNum)
      .def_property_readonly("child_node", [](const RelationGraph& self) { return vertices(self.child_node()); })
      .def_property_readonly("head_node", [](const RelationGraph& self) { return vertices(self.head_node()); });
}

}  // namespace

// Node classes go first, so that Dag's signatures can show their Python names; pybind11 writes the
// raw C++ name for a type it does not know yet.
void bind_nodes(py::module_& parent) {
  py::module_ m = parent.def_submodule("nodes", "The pipeline's nodes and task graph");
  bind_node_classes(m);
  bind_dag(m);
  bind_relation_view(m);
}

}  // namespace brontel::bindings

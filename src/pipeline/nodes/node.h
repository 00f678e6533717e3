#pragma once
// The one base of every node of a task graph: connection nodes (source,
// sink) and processor nodes alike. A node owns its JSON document: the kinds
// build it in their constructors and their typed operations write into it,
// so a node rebuilt from stored JSON (adopted as it is: key order and keys
// this client does not know survive) serialises to the very same text.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json_text.h"

namespace brontel::pipeline {

// One stage call that rebuilds a node in a printed chain: the call's name
// and its arguments, each a value alone (`positional`: a parameter without
// default) or written as name=value.
struct CommandEntry {
  struct Argument {
    std::string name;
    Json value;
    bool positional = false;
  };
  std::string call;
  std::vector<Argument> arguments;

  // A parameter without default: its value alone.
  CommandEntry& add_value(std::string name, Json value) {
    arguments.push_back({std::move(name), std::move(value), true});
    return *this;
  }
  // A parameter with a default: name=value.
  CommandEntry& add(std::string name, Json value) {
    arguments.push_back({std::move(name), std::move(value), false});
    return *this;
  }
  // "call(a, b=c)" as the chain prints it: every value as text (maps and
  // lists in Python's literal notation).
  std::string text() const;
  // The entry as one value: [call, argument, ...], the form `command` lists.
  JsonArray to_list() const;
  // The lookup form: "call=" followed by the arguments as a map.
  std::string lookup_text() const;
};

class Node {
 public:
  virtual ~Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  const std::string& id() const { return id_; }
  // The id, also in the document when the kind's JSON carries one.
  virtual void set_id(std::string id);

  // The class name as scripts see it ("Source", "RowFilter", "Merge", ...).
  virtual std::string class_name() const = 0;
  // The class name in lower case ("source", "sink", "rowfilter", ...).
  std::string kind() const;
  // Whether this node is of the named class or derives from it: a Sink is
  // a Source, a Rename a Js, a ColumnFilter a Filter.
  virtual bool is_a(const std::string& class_name) const { return class_name == this->class_name(); }

  // The node's JSON. Most kinds answer their document as it is; a kind
  // whose JSON depends on state kept beside it brings it up to date first.
  virtual Json to_dict() { return document_; }
  const JsonObject& document() const { return document_; }
  JsonObject& document() { return document_; }
  // The stored "type", or empty.
  std::string json_type() const;

  // The stage call that makes this node in a printed chain; none for a
  // kind no stage call makes. `lookup_form` asks for the form used inside
  // a lookup (a processor on a looked-up table).
  virtual std::optional<CommandEntry> command_entry() const { return std::nullopt; }

  // A sink counts as a source; `Merge` counts as a merge node.
  virtual bool is_source() const { return false; }
  virtual bool is_sink() const { return false; }
  virtual bool is_merge() const { return false; }

 protected:
  Node();  // a fresh random id, an empty document
  // Adopts a document: the id is its "id" (a fresh one when it has none).
  explicit Node(JsonObject document);

 private:
  std::string id_;
  JsonObject document_;
};

using NodePtr = std::shared_ptr<Node>;

// Reading a stored document: the value under `key`, or null / a fallback.
const Json* find_field(const JsonObject& document, std::string_view key);
Json field_or(const JsonObject& document, std::string_view key, Json fallback = nullptr);
// KeyNotFound naming the key when it is absent.
const Json& required_field(const JsonObject& document, std::string_view key);
// The text under `key`, or `fallback` when absent or not a text.
std::string text_field(const JsonObject& document, std::string_view key, std::string fallback = "");

}  // namespace brontel::pipeline

#include "pipeline/nodes/node_factory.h"

#include <map>
#include <mutex>

#include "core/py_literal.h"
#include "core/script_errors.h"

namespace brontel::pipeline {
namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, NodeMaker, std::less<>> makers;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

}  // namespace

void register_node_kind(const std::string& type, NodeMaker maker) {
  Registry& makers = registry();
  const std::lock_guard lock(makers.mutex);
  makers.makers[type] = std::move(maker);
}

NodePtr get_node_instance(const Json& stored) {
  const Json* type = stored.is_object() ? stored.get_object().if_contains("type") : nullptr;
  if (type == nullptr || type->is_null()) throw InvalidValue("Invalid node_dict");
  NodeMaker maker;
  if (type->is_string()) {
    Registry& makers = registry();
    const std::lock_guard lock(makers.mutex);
    const auto found = makers.makers.find(std::string_view(type->get_string()));
    if (found != makers.makers.end()) maker = found->second;
  }
  if (!maker) throw InvalidValue("Node type " + to_py_str(*type) + " not supported");
  return maker(stored);
}

}  // namespace brontel::pipeline

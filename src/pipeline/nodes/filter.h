#pragma once
// Filter: keeps or deletes the records that match a simple condition written
// on bare field names ("id > 2 && sex == 'male'"). Its JSON is a row filter
// processor whose expression carries the "record." prefix on every name.
#include <optional>
#include <string>
#include <string_view>

#include "pipeline/nodes/node.h"
#include "pipeline/nodes/processor_support.h"

namespace brontel::pipeline {

// Prefixes every field name of a condition with "record.": each maximal
// word (a letter or "_", then letters, digits, "_") that touches no quote.
std::string record_prefixed(std::string_view condition);
// The condition whose prefixing gives `expression`; none when there is none.
std::optional<std::string> condition_of(std::string_view expression);

class Filter : public Node {
 public:
  // `filter_type` is "keep" or "delete" (InvalidValue otherwise); `name`
  // none writes null.
  explicit Filter(std::string query, std::string filter_type = "keep", std::optional<std::string> name = std::nullopt);
  // A stored row filter; `query` is the condition its expression was made from.
  Filter(FromStored, JsonObject stored, std::string query);

  std::string class_name() const override { return "Filter"; }
  std::optional<CommandEntry> command_entry() const override;

  const std::string& query() const { return query_; }
  const std::string& filter_type() const { return filter_type_; }

  // The same filter as a JavaScript processor body.
  std::string to_js() const;
  std::string to_declareScript() const { return ""; }

 private:
  std::string query_;
  std::string filter_type_;
};

// "keep" or "delete"; InvalidValue for another word.
const std::string& checked_filter_type(const std::string& filter_type);

}  // namespace brontel::pipeline

#pragma once
// Table metadata: a connection's tables, table ids, fields and model schemas.
// A table's id, fields and metadata are read once while a ReadMemo lives.
#include <memory>
#include <optional>
#include <string>

#include "api/api_base.h"

namespace brontel::api {

class MetadataInstanceApi : public BaseBackendApi {
 public:
  using BaseBackendApi::BaseBackendApi;
  Json get_metadata_instance(const std::string& source_id) const;
  // The same listing kept as text, with these fields of each table picked out.
  // `observer` is told of each table as soon as it is read.
  std::shared_ptr<const JsonListing> table_listing(const std::string& source_id, const JsonListing::PickedNames& fields,
                                                   JsonListing::RecordObserver observer = nullptr) const;
  Json get_fields_instance_by_id(const std::string& table_id) const;
  // The id of the table named exactly `table_name`; none when there is none.
  std::optional<std::string> get_table_id(const std::string& table_name, const std::string& source_id) const;
  Json load_schema(const std::string& node_id) const;
  Json schema_page(const std::string& node_id) const;
  Json get_table_metadata(const std::string& connection_id, const std::string& table_name) const;
  Json get_table_value(const std::string& connection_id) const;
  Json get_fields_value(const std::string& table_id) const;

 private:
  Json read_table_metadata(const Json& body) const;
};

}  // namespace brontel::api

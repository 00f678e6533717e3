#include "catalog/index_triple.h"

#include <mutex>

namespace brontel::catalog {

struct Record::Pending {
  Pending(std::shared_ptr<const JsonListing> from, std::size_t at) : listing(std::move(from)), index(at) {}
  std::shared_ptr<const JsonListing> listing;
  std::size_t index;
  std::once_flag parsed;
  std::shared_ptr<const Json> value;
};

Record::Record(std::shared_ptr<const JsonListing> listing, std::size_t index)
    : pending_(std::make_shared<Pending>(std::move(listing), index)) {}

const Json* Record::get() const {
  if (value_ != nullptr || pending_ == nullptr) return value_.get();
  Pending& pending = *pending_;
  std::call_once(pending.parsed,
                 [&] { pending.value = std::make_shared<const Json>(pending.listing->record(pending.index)); });
  return pending.value.get();
}

std::optional<std::string_view> Record::source_text() const {
  if (pending_ == nullptr) return std::nullopt;
  return pending_->listing->record_text(pending_->index);
}

OrderedIndex::OrderedIndex(const OrderedIndex& other) { *this = other; }

OrderedIndex& OrderedIndex::operator=(const OrderedIndex& other) {
  if (this == &other) return *this;
  entries_ = other.entries_;
  positions_.clear();
  positions_.reserve(entries_.size());
  for (std::size_t position = 0; position < entries_.size(); ++position) {
    positions_.emplace(entries_[position].first, position);
  }
  return *this;
}

void OrderedIndex::assign(std::string key, Record record) {
  if (const auto found = positions_.find(key); found != positions_.end()) {
    entries_[found->second].second = std::move(record);
    return;
  }
  entries_.emplace_back(std::move(key), std::move(record));
  positions_.emplace(entries_.back().first, entries_.size() - 1);
}

void OrderedIndex::reserve(std::size_t count) { positions_.reserve(count); }

Record OrderedIndex::find(std::string_view key) const {
  const auto position = positions_.find(key);
  return position == positions_.end() ? nullptr : entries_[position->second].second;
}

std::string_view index_kind_name(IndexKind kind) {
  switch (kind) {
    case IndexKind::kNumber: return "number_index";
    case IndexKind::kId: return "id_index";
    case IndexKind::kShortId: return "short_id_index";
    case IndexKind::kName: return "name_index";
  }
  return "name_index";
}

void IndexTriple::add(std::string name, std::size_t position, const Record& record) {
  add(std::move(name), field_text(*record, "id"), position, record);
}

void IndexTriple::add(std::string name, std::optional<std::string> id, std::size_t position, const Record& record) {
  name_index.assign(std::move(name), record);
  if (id) id_index.assign(std::move(*id), record);
  number_index.assign(std::to_string(position), record);
}

void IndexTriple::reserve(std::size_t count) {
  name_index.reserve(count);
  id_index.reserve(count);
  number_index.reserve(count);
}

const OrderedIndex* IndexTriple::index(IndexKind kind) const {
  switch (kind) {
    case IndexKind::kNumber: return &number_index;
    case IndexKind::kId: return &id_index;
    case IndexKind::kName: return &name_index;
    case IndexKind::kShortId: return nullptr;
  }
  return nullptr;
}

std::optional<std::string> field_text(const Json& record, std::string_view field) {
  const auto* object = record.if_object();
  if (object == nullptr) return std::nullopt;
  const auto member = object->find(field);
  if (member == object->end() || member->value().is_null()) return std::nullopt;
  const Json& value = member->value();
  return value.is_string() ? std::string(value.get_string()) : to_json_text(value);
}

}  // namespace brontel::catalog

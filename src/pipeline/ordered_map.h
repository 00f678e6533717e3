#pragma once
// A map from text keys that keeps its keys in the order they were first
// added: the task graph's nodes and edges are written out in that order.
// Assigning a key again replaces the value and keeps the key's place.
// Entries live in a list, so keys stay in place for the lookup table to
// view and erasing one entry moves no other.
#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace brontel::pipeline {

template <typename Value>
class OrderedMap {
 public:
  using Entry = std::pair<const std::string, Value>;
  using iterator = typename std::list<Entry>::iterator;
  using const_iterator = typename std::list<Entry>::const_iterator;

  OrderedMap() = default;
  OrderedMap(const OrderedMap& other) { *this = other; }
  OrderedMap& operator=(const OrderedMap& other) {
    if (this != &other) {
      clear();
      for (const Entry& entry : other) assign(entry.first, entry.second);
    }
    return *this;
  }
  // Moving a list keeps its elements where they are, so the views stay valid.
  OrderedMap(OrderedMap&&) noexcept = default;
  OrderedMap& operator=(OrderedMap&&) noexcept = default;

  Value* find(std::string_view key) {
    const auto found = positions_.find(key);
    return found == positions_.end() ? nullptr : &found->second->second;
  }
  const Value* find(std::string_view key) const {
    const auto found = positions_.find(key);
    return found == positions_.end() ? nullptr : &found->second->second;
  }
  bool contains(std::string_view key) const { return positions_.contains(key); }

  // Adds the key at the end, or replaces its value where it stands.
  Value& assign(std::string key, Value value) {
    if (Value* present = find(key)) return *present = std::move(value);
    return insert_before(entries_.end(), std::move(key), std::move(value));
  }

  // The value under the key, added at the end as `fallback` when absent.
  Value& find_or_add(std::string key, Value fallback = Value()) {
    if (Value* present = find(key)) return *present;
    return insert_before(entries_.end(), std::move(key), std::move(fallback));
  }

  // Puts `new_key` where `old_key` stands and drops `old_key`; false (and
  // nothing changed) unless `old_key` is present and `new_key` is not.
  bool replace_key(std::string_view old_key, std::string new_key, Value value) {
    const auto old_position = positions_.find(old_key);
    if (old_position == positions_.end() || contains(new_key)) return false;
    const iterator old_entry = old_position->second;
    insert_before(old_entry, std::move(new_key), std::move(value));
    positions_.erase(old_position);
    entries_.erase(old_entry);
    return true;
  }

  bool erase(std::string_view key) {
    const auto found = positions_.find(key);
    if (found == positions_.end()) return false;
    const iterator entry = found->second;
    positions_.erase(found);  // before the key it views goes
    entries_.erase(entry);
    return true;
  }

  void clear() {
    positions_.clear();
    entries_.clear();
  }

  // Iteration in key order; values may be changed through it, keys not.
  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

 private:
  Value& insert_before(iterator position, std::string key, Value value) {
    const iterator entry = entries_.emplace(position, std::move(key), std::move(value));
    positions_.emplace(std::string_view(entry->first), entry);
    return entry->second;
  }

  std::list<Entry> entries_;
  std::unordered_map<std::string_view, iterator> positions_;
};

}  // namespace brontel::pipeline

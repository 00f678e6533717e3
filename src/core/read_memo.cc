/*
 * Answers repeated reads from a process-wide map that fills only while at least one ReadMemo is
 * alive; one mutex guards both the map and the count of live scopes.
 */
#include "core/read_memo.h"

#include <mutex>
#include <unordered_map>

namespace brontel {
namespace {

std::mutex memo_mutex;
int scopes = 0;
std::unordered_map<std::string, Json> answers;

}  // namespace

ReadMemo::ReadMemo() {
  const std::lock_guard lock(memo_mutex);
  ++scopes;
}

ReadMemo::~ReadMemo() {
  // Declared outside the locked block, so the old answers are destroyed after the mutex is
  // released.
  std::unordered_map<std::string, Json> forgotten;
  {
    const std::lock_guard lock(memo_mutex);
    if (--scopes == 0) forgotten.swap(answers);
  }
}

Json remembered(const std::string& key, const std::function<Json()>& read) {
  {
    const std::lock_guard lock(memo_mutex);
    if (scopes > 0) {
      if (const auto found = answers.find(key); found != answers.end()) return found->second;
    }
  }
  // Read outside the lock: two threads asking at once both read.
  Json answer = read();
  const std::lock_guard lock(memo_mutex);
  // When two threads read the same key at once, emplace keeps the answer stored first.
  if (scopes > 0) answers.emplace(key, answer);
  return answer;
}

}  // namespace brontel

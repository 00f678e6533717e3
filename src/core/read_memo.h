#pragma once
// Work that reads the same records of a server many times while nothing
// changes them (a project's flow files run to learn their flows: three
// hundred flows of one table ask three hundred times for that table) may
// answer a repeated read from the first answer. While a ReadMemo lives,
// `remembered` reads once per key; without one it always reads.
#include <functional>
#include <string>

#include "core/json_text.h"

namespace brontel {

class ReadMemo {
 public:
  ReadMemo();
  ~ReadMemo();  // the last one forgets every answer
  ReadMemo(const ReadMemo&) = delete;
  ReadMemo& operator=(const ReadMemo&) = delete;
};

// A read that throws is not remembered.
Json remembered(const std::string& key, const std::function<Json()>& read);

}  // namespace brontel

#include "core/json_tape.h"

#include <utility>

namespace brontel {
namespace {

bool is_ascii(std::string_view text) {
  unsigned char seen = 0;
  for (const char c : text) seen |= static_cast<unsigned char>(c);
  return seen < 0x80;
}

}  // namespace

JsonTapeWriter::JsonTapeWriter() : reader_(true) {}

void JsonTapeWriter::append(std::string_view text) {
  reader_.read(text, *this);
  end_value();
}

void JsonTapeWriter::end_value() {
  tape_.value_ends_.push_back(tape_.words_.size());
  mark();
}

void JsonTapeWriter::drop_value() {
  tape_.words_.resize(value_words_);
  tape_.texts_.resize(value_texts_);
  mark();
}

JsonTape JsonTapeWriter::take() {
  JsonTape taken = std::exchange(tape_, JsonTape());
  mark();
  return taken;
}

void JsonTapeWriter::mark() {
  value_words_ = tape_.words_.size();
  value_texts_ = tape_.texts_.size();
}

void JsonTapeWriter::number(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  put_number(JsonTape::kNumber, bits);
}

// A text's size and, below it, whether it is ASCII: most are, and a str of
// ASCII is made with a copy of its bytes.
void JsonTapeWriter::put_text(JsonTape::Kind kind, std::string_view text) {
  put(kind, (text.size() << 1) | (is_ascii(text) ? 1 : 0));
  tape_.texts_.append(text);
}

}  // namespace brontel

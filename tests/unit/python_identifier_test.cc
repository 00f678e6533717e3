/*
 * Compares the identifier functions with Python's str.isidentifier. Code points are classified in
 * blocks, each turned into a string of digits on both sides, so that Python is started once and
 * not per character. Whole texts, malformed UTF-8 among them, are then checked one by one.
 */
#include "core/python_identifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "python_reference.h"

namespace brontel {
namespace {

using testing::python_results;

// The Python source below repeats this size as a literal, so both must change together.
constexpr char32_t kBlockSize = 0x1000;

// One digit per code point of a block: 1 if it may start an identifier,
// plus 2 if it may follow the first character.
std::string classes_of_block(char32_t block) {
  std::string digits;
  // For example 'a' gives 3 (start and continue), '1' gives 2 (continue only) and a space gives 0.
  for (char32_t c = block * kBlockSize; c < (block + 1) * kBlockSize; ++c)
    digits += static_cast<char>('0' + is_identifier_start(c) + 2 * is_identifier_continue(c));
  return digits;
}

TEST(PythonIdentifier, ClassifiesEveryCodePointAsPython) {
  std::vector<std::string> blocks;
  // Blocks run from 0 to 0x10F, the last ending exactly at U+10FFFF. Their numbers are sent as
  // decimal text, which int(b) reads.
  for (char32_t block = 0; block * kBlockSize <= 0x10FFFF; ++block) blocks.push_back(std::to_string(block));
  const auto expected = python_results(
      "def f(b):\n"
      "    first = int(b) * 0x1000\n"
      "    return ''.join(str(chr(c).isidentifier() + 2 * ('_' + chr(c)).isidentifier())\n"
      "                   for c in range(first, first + 0x1000))",
      blocks);
  for (char32_t block = 0; block < blocks.size(); ++block) {
    const std::string actual = classes_of_block(block);
    const auto differs = std::mismatch(actual.begin(), actual.end(), expected[block].begin()).first;
    ASSERT_EQ(actual, expected[block]) << "first difference at U+" << std::hex
                                       << block * kBlockSize + (differs - actual.begin());
  }
}

TEST(PythonIdentifier, ReadsTextsAsStrIsidentifier) {
  std::vector<std::string> texts = {
      "mysql1", "_x", "_", "1db", "", "a b", "my-db", "class", "数据库", "naïve", "x·y", "·x",
      "℘x", "ℰ", "a\u0300", "\u0300a", "x\u200d", "ﬁle", "٣x", "x٣", "\U0001d4b3", "😀", "a\xed\xa0\x80",
  };
  texts.insert(texts.end(), testing::kMalformedUtf8.begin(), testing::kMalformedUtf8.end());
  const auto expected = python_results(
      "def f(b):\n"
      "    try:\n"
      "        return str(b.decode().isidentifier())\n"
      "    except UnicodeDecodeError:\n"
      "        return 'False'",
      texts);
  // Bytes that Python cannot decode are reported as 'False', so malformed text must not count as
  // an identifier.
  for (std::size_t i = 0; i < texts.size(); ++i)
    EXPECT_EQ(is_python_identifier(texts[i]) ? "True" : "False", expected[i]) << testing::to_hex(texts[i]);
}

}  // namespace
}  // namespace brontel

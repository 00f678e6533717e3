/*
 * Checks the text helpers for column padding, UTF-8 counting, ASCII tests, trimming, splitting and
 * replacing. Padding is compared with a table of fixed results. Character counts and the string
 * helpers are compared with Python: a snippet runs over a list of texts, and its results are
 * matched to the C++ ones by index, so both sides must use the same list in the same order.
 */
#include "core/text.h"

#include <gtest/gtest.h>

#include "python_reference.h"

namespace brontel {
namespace {

TEST(Pad, CountsWideCharactersAsTwoColumns) {
  struct Case {
    std::string text;
    int length;
    std::string padded;
  };
  // Not only CJK and emoji take two columns: the colon, the brackets and the equals sign do too.
  // "[x=1]" is 2+1+2+1+2 = 8 columns, so two spaces fill it to 10. Text that is already too wide,
  // or a negative length, comes back uncut.
  const std::vector<Case> cases = {
      {"abc", 10, "abc       "},
      {"中文", 10, "中文      "},
      {"a:b", 10, "a:b      "},
      {"[x=1]", 10, "[x=1]  "},
      {"😀", 4, "😀  "},
      {"azAZ09_-$. #()',\\/", 20, "azAZ09_-$. #()',\\/  "},
      {"too long for it", 5, "too long for it"},
      {"exact", 5, "exact"},
      {"中文字符", 6, "中文字符"},
      {"", 3, "   "},
      {"x", -1, "x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pad(c.text, c.length), c.padded) << '"' << c.text << "\" to " << c.length;
  }
}

TEST(Utf8Length, CountsCharactersAsPythonDecodes) {
  // Python's 'replace' mode turns malformed bytes into replacement characters, so the count must
  // also agree on how many each bad sequence yields. The last valid text holds four characters at
  // the edges of the one-, two- and three-byte forms.
  std::vector<std::string> texts = testing::kMalformedUtf8;
  for (const char* valid : {"", "abc", "a plain ASCII line, longer than a word", "中文字符", "emoji 😀🚀", "é\xcc\x81",
                            "\x7f\xc2\x80\xdf\xbf\xef\xbf\xbf"}) {
    texts.emplace_back(valid);
  }
  const auto expected = testing::python_results("def f(b): return str(len(b.decode('utf-8', 'replace')))", texts);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(std::to_string(utf8_length(texts[i])), expected[i]) << testing::to_hex(texts[i]);
  }
}

// A byte beyond ASCII is found wherever it stands: in a word read whole or
// in the tail read a byte at a time.
TEST(IsAscii, FindsAByteBeyondAsciiAnywhere) {
  EXPECT_TRUE(is_ascii(""));
  // At 21 bytes it spans two eight-byte words and a tail of five. It ends in 0x7f, the highest
  // ASCII value, while the loop plants 0x80, the lowest beyond it.
  const std::string plain = "0123456789abcdefghij\x7f";
  EXPECT_TRUE(is_ascii(plain));
  for (std::size_t at = 0; at < plain.size(); ++at) {
    std::string text = plain;
    text[at] = '\x80';
    EXPECT_FALSE(is_ascii(text)) << at;
    // The rest after the planted byte must pass from any starting offset; after the last position
    // it is an empty view.
    EXPECT_TRUE(is_ascii(std::string_view(text).substr(at + 1))) << at;
  }
  EXPECT_FALSE(is_ascii("caf\xc3\xa9"));
}

// The helpers behave as Python's str methods do on the same ASCII-only input.
TEST(TextHelpers, MatchPythonsStringMethods) {
  // Covers empty parts from adjacent or trailing separators: "xlikeylike" split at "like" gives
  // "x", "y" and an empty part. The accented capitals must survive ascii_lower unchanged.
  const std::vector<std::string> texts = {"", "  Mixed Case\t", "a.b..c", "\f\v x \r\n", "like", "xlikeylike",
                                          "ÉtÉ Ab"};
  const auto lowered =
      testing::python_results("def f(b): return ''.join(c.lower() if c.isascii() else c for c in b.decode())", texts);
  // The characters are listed because Python's bare strip() would remove further Unicode
  // whitespace as well.
  const auto trimmed = testing::python_results("def f(b): return b.decode().strip(' \\t\\r\\n\\f\\v')", texts);
  const auto split_dot = testing::python_results("def f(b): return '|'.join(b.decode().split('.'))", texts);
  const auto split_like = testing::python_results("def f(b): return '|'.join(b.decode().split('like'))", texts);
  const auto replaced = testing::python_results("def f(b): return b.decode().replace('.', '%5C.')", texts);
  const auto joined = [](const std::vector<std::string>& parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "|" : "") + parts[i];
    return out;
  };
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string& text = texts[i];
    EXPECT_EQ(ascii_lower(text), lowered[i]) << text;
    EXPECT_EQ(std::string(trim(text)), trimmed[i]) << text;
    EXPECT_EQ(joined(split(text, ".")), split_dot[i]) << text;
    EXPECT_EQ(joined(split(text, "like")), split_like[i]) << text;
    // The replacement contains the dot being searched for, so the search must go on behind the
    // inserted text: "a.b" becomes "a%5C.b".
    EXPECT_EQ(replace_all(text, ".", "%5C."), replaced[i]) << text;
  }
  EXPECT_TRUE(equals_ignoring_case("Max-Age", "max-AGE"));
  EXPECT_FALSE(equals_ignoring_case("Max-Age", "max-ag"));
}

}  // namespace
}  // namespace brontel

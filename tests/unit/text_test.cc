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
  std::vector<std::string> texts = testing::kMalformedUtf8;
  for (const char* valid : {"", "abc", "中文字符", "emoji 😀🚀", "é\xcc\x81", "\x7f\xc2\x80\xdf\xbf\xef\xbf\xbf"}) {
    texts.emplace_back(valid);
  }
  const auto expected = testing::python_results("def f(b): return str(len(b.decode('utf-8', 'replace')))", texts);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(std::to_string(utf8_length(texts[i])), expected[i]) << testing::to_hex(texts[i]);
  }
}

}  // namespace
}  // namespace brontel

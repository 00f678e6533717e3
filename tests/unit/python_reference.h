#pragma once
// Reference results from Debian's Python 3.11, so that texts meant to match
// what Python writes (json.dumps, repr, re) are compared byte for byte.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>
#include "core/text.h"

namespace brontel::testing {

inline std::string to_hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char byte : bytes) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0x0F];
  }
  return hex;
}

inline std::string from_hex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

// Runs `definition`, Python source that defines `f(b)` (b: the bytes of one
// input; json, math, re, struct and uuid are imported), on every input and
// returns what f returned, as UTF-8 (lone surrogates kept as such).
inline std::vector<std::string> python_results(const std::string& definition,
                                               const std::vector<std::string>& inputs) {
  char dir_template[] = "/tmp/brontel_python_reference_XXXXXX";
  if (!mkdtemp(dir_template)) throw std::runtime_error("cannot make a temporary directory");
  const std::filesystem::path dir = dir_template;
  {
    std::ofstream script(dir / "reference.py");
    script << "import json, math, re, struct, sys, uuid\n"
           << definition << "\n"
           << "for line in sys.stdin:\n"
           << "    result = f(bytes.fromhex(line.strip()))\n"
           << "    sys.stdout.write(result.encode('utf-8', 'surrogatepass').hex() + '\\n')\n";
    std::ofstream input(dir / "input.txt");
    for (const std::string& item : inputs) input << to_hex(item) << '\n';
  }
  const std::string command =
      "/usr/bin/python3 " + (dir / "reference.py").string() + " < " + (dir / "input.txt").string();
  std::vector<std::string> results;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe) {
    std::string line;
    for (int c; (c = std::fgetc(pipe)) != EOF;) {
      if (c != '\n') {
        line += static_cast<char>(c);
      } else {
        results.push_back(from_hex(line));
        line.clear();
      }
    }
    const int status = pclose(pipe);
    std::filesystem::remove_all(dir);
    if (status == 0 && results.size() == inputs.size()) return results;
  }
  std::filesystem::remove_all(dir);
  throw std::runtime_error("/usr/bin/python3 failed on: " + definition);
}

inline std::string utf8_encode(char32_t c) {
  std::string out;
  append_utf8(out, static_cast<std::uint32_t>(c));
  return out;
}

// Every character of the first two planes, then every 61st one up to
// U+10FFFF, in texts of 64 characters (surrogates left out).
inline std::vector<std::string> code_point_sweep() {
  std::vector<std::string> texts;
  std::string text;
  int in_text = 0;
  for (char32_t c = 0; c <= 0x10FFFF; c += c < 0x20000 ? 1 : 61) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    text += utf8_encode(c);
    if (++in_text == 64) {
      texts.push_back(text);
      text.clear();
      in_text = 0;
    }
  }
  texts.push_back(text);
  return texts;
}

// Byte strings that are not well-formed UTF-8: stray continuation bytes,
// cut sequences, overlong forms, encoded surrogates, code points past
// U+10FFFF, bytes that never occur.
inline const std::vector<std::string> kMalformedUtf8 = {
    "a\x80z",         "\xbf\xbf",     "\xe4\xb8",         "x\xe4\xb8-\xe4",  "\xc0\xaf",
    "\xe0\x80\xaf",   "\xed\xa0\x80", "\xed\xbf\xbf\xed", "\xf4\x90\x80\x80", "\xf0\x9f\x98",
    "\xf5\x80\x80\x80", "\xfe\xff",   "\xc2",             "ok \xf0\x9f\x98\x80 \xff",
};

// JSON documents with the values that writers get wrong most easily.
inline const std::vector<std::string> kAwkwardJson = {
    R"("")",
    R"("plain text")",
    R"("it's")",
    R"("say \"hi\"")",
    R"("both ' and \" quotes")",
    R"("back\\slash and / slash \\n not a newline")",
    R"("\u0000\u0001\b\f\n\r\t\u000b\u001b\u001f \u007f")",
    R"("\u0080\u0085\u009f\u00a0\u00ad\u00e9\u00ff\u0100")",
    R"("\u2028\u2029\ufeff\ue000\uffff\u0378")",
    R"("中文字符 and 日本語")",
    R"("emoji 😀 \ud83d\ude80 \udbff\udfff")",
    R"("\u0301e\u0301 combining")",
    R"({"ключ": "значение", "k\"q": "v'", "": "empty key"})",
    R"([0, -0, 1, -1, 9223372036854775807, -9223372036854775808, 18446744073709551615, 9223372036854775808])",
    R"([0.1, 1e-07, 1e+16, 1e16, 1.5e300, 5e-324, 1.0, -0.0, 0.0, 123456789012345.0, 1e15, 0.0001, 0.00001])",
    R"([2.5, -1.25e-10, 1.7976931348623157e308, 2.2250738585072014e-308, 0.30000000000000004, 1e22, 1e23])",
    R"([1e400, -1e400, 1e-400, 100, 1E2, 12345678901234567890.0])",
    R"([true, false, null])",
    R"({})",
    R"([])",
    R"([[]])",
    R"([{}])",
    R"({"a": {}, "b": [], "c": [{}], "d": {"e": [[]]}})",
    R"([[[[[[1]]]]], {"x": {"y": {"z": {}}}}])",
    R"({"z": 1, "a": 2, "m": 3, "b": {"y": 1, "x": 2}})",
    R"({"a": 1, "b": 2, "a": 3})",
    R"({"id": "5f1d3c2b9a8e7d6c5b4a3f2e", "name": "flow 1", "dag": {"nodes": [{"type": "table",
        "tableName": "users", "fields": ["id", "名前"], "readBatchSize": 500, "ratio": 0.75,
        "filter": "id > 2 && sex == 'male'", "enabled": true, "cdc": null}], "edges": []}})",
};

}  // namespace brontel::testing

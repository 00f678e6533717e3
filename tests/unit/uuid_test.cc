/*
 * Checks uuid4 from four sides: the layout of its text, how Python's uuid module reads it, whether
 * its random bits vary, and whether ids stay distinct when several threads create them. The checks
 * work on the 36-character text, where the dashes stand at 8, 13, 18 and 23.
 */
#include "core/uuid.h"

#include <gtest/gtest.h>

#include <array>
#include <mutex>
#include <set>
#include <thread>

#include "python_reference.h"

namespace brontel {
namespace {

// Capitals are refused, so the form test also demands lower case.
bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
// Expects a character that is_hex_digit accepts; 'b' gives 11.
unsigned hex_value(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

TEST(Uuid4, HasTheCanonicalVersion4Form) {
  for (int i = 0; i < 200; ++i) {
    const std::string id = uuid4();
    ASSERT_EQ(id.size(), 36u) << id;
    for (std::size_t pos = 0; pos < id.size(); ++pos) {
      const bool dash = pos == 8 || pos == 13 || pos == 18 || pos == 23;
      ASSERT_TRUE(dash ? id[pos] == '-' : is_hex_digit(id[pos])) << id;
    }
    ASSERT_EQ(id[14], '4') << id;
    // The variant fixes the digit's top two bits to 10, leaving the values 8 to b.
    ASSERT_TRUE(id[19] == '8' || id[19] == '9' || id[19] == 'a' || id[19] == 'b') << id;
  }
}

TEST(Uuid4, PythonReadsItAsVersion4) {
  std::vector<std::string> ids;
  for (int i = 0; i < 20; ++i) ids.push_back(uuid4());
  const auto read = testing::python_results(
      "def f(b):\n    u = uuid.UUID(b.decode())\n    return f'{u.version} {u.variant == uuid.RFC_4122} {u}'", ids);
  // Python prints the id in canonical form, so equality also proves the round trip.
  for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(read[i], "4 True " + ids[i]);
}

// Every one of the 122 random bits takes both values: no byte left unset.
TEST(Uuid4, EveryRandomBitVaries) {
  // Collects, per digit, the bits seen as 1 and as 0: an 'a' (1010) adds 0xA here and 0x5 to
  // seen_clear. A bit present in both has varied.
  std::array<unsigned, 36> seen_set{};
  std::array<unsigned, 36> seen_clear{};
  for (int i = 0; i < 2000; ++i) {
    const std::string id = uuid4();
    for (std::size_t pos = 0; pos < id.size(); ++pos) {
      if (id[pos] == '-') continue;
      seen_set[pos] |= hex_value(id[pos]);
      seen_clear[pos] |= ~hex_value(id[pos]) & 0xF;
    }
  }
  for (std::size_t pos = 0; pos < 36; ++pos) {
    if (pos == 8 || pos == 13 || pos == 18 || pos == 23 || pos == 14) continue;
    const unsigned random_bits = pos == 19 ? 0x3 : 0xF;  // variant digit: two bits fixed
    EXPECT_EQ(seen_set[pos] & seen_clear[pos] & random_bits, random_bits) << "digit " << pos;
  }
}

TEST(Uuid4, IsUniqueAcrossThreads) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 5000;
  std::set<std::string> all;
  std::mutex mutex;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      // Ids are gathered without the lock so that the threads really generate at the same time;
      // only the merge is serialized. The set drops duplicates, so any repeat leaves fewer than
      // 20000.
      std::vector<std::string> mine;
      for (int i = 0; i < kPerThread; ++i) mine.push_back(uuid4());
      std::lock_guard lock(mutex);
      all.insert(mine.begin(), mine.end());
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kPerThread));
}

}  // namespace
}  // namespace brontel

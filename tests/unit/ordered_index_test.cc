// The catalogue's ordered index against a plain map, over enough keys to
// grow its table many times, and records that share one block of a listing.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "catalog/index_triple.h"
#include "core/json_listing.h"
#include "core/json_text.h"

namespace brontel::catalog {
namespace {

Record value(int number) { return std::make_shared<const Json>(number); }

TEST(OrderedIndex, AgreesWithAMapThroughGrowthReassignmentAndLookups) {
  OrderedIndex index;
  std::map<std::string, int> expected;
  std::vector<std::string> order;
  std::mt19937 random(7);
  for (int step = 0; step < 60000; ++step) {
    // Keys of every length up to 40 and a few thousand that come back.
    const std::string key = std::string(random() % 40, 'k') + std::to_string(random() % 20000);
    if (!expected.count(key)) order.push_back(key);
    if (step % 3 == 0) {
      const bool added = index.add_if_absent(key, value(step));
      EXPECT_EQ(added, expected.emplace(key, step).second) << key;
    } else {
      index.assign(key, value(step));
      expected[key] = step;
    }
    if (step % 7 == 0) {
      const std::string probe = std::to_string(random() % 20000);
      const Record found = index.find(probe);
      ASSERT_EQ(found != nullptr, expected.count(probe) == 1) << probe;
      if (found) {
        EXPECT_EQ(found->as_int64(), expected.at(probe));
      }
    }
  }
  ASSERT_EQ(index.size(), expected.size());
  std::size_t position = 0;
  for (const auto& [key, record] : index.entries()) {
    EXPECT_EQ(key, order[position++]);  // first added, first listed
    EXPECT_EQ(record->as_int64(), expected.at(key));
    EXPECT_TRUE(index.find(key) == record);
  }
  EXPECT_EQ(index.find("absent"), nullptr);
  EXPECT_EQ(OrderedIndex().find("absent"), nullptr);
}

TEST(ListingRecords, RecordsOfOneBlockAreParsedApartAndOutliveTheirCopies) {
  const auto listing = JsonListing::split(R"({"data": {"items": [{"name": "a"}, {"name": "b"}, {"name": "c"}]}})",
                                          {"data", "items"}, {"name", "", ""});
  std::vector<Record> records = Record::of_listing(listing, {2, 0});
  ASSERT_EQ(records.size(), 2u);
  EXPECT_FALSE(records[0] == records[1]);
  const Record kept = records[1];
  records.clear();  // the block lives on with the copy
  EXPECT_EQ(kept->at("name").as_string(), "a");
  EXPECT_EQ(*kept.source_text(), R"({"name": "a"})");
  EXPECT_EQ(Record(listing, 2)->at("name").as_string(), "c");
}

}  // namespace
}  // namespace brontel::catalog

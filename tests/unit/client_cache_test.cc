// Entering tasks into the catalogue's jobs section: in place while no
// reader holds the section (a fresh listing included), on a copy while one does.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "catalog/client_cache.h"
#include "core/json_text.h"

namespace brontel::catalog {
namespace {

// One record is shared by the three indexes. Its number is the current size of the number index,
// which is the next free one as long as the numbers run from 0 without gaps: after 10000 listed
// jobs the first task gets 10000.
void enter(ClientCache& cache, int number) {
  const std::string name = "task" + std::to_string(number);
  auto record = std::make_shared<const Json>(JsonObject{{"id", name}, {"name", name}});
  cache.change_jobs([&](IndexTriple& jobs) {
    jobs.name_index.assign(name, record);
    jobs.id_index.assign(name, record);
    jobs.number_index.assign(std::to_string(jobs.number_index.size()), record);
  });
}

TEST(ClientCacheJobs, EnteringChangesInPlaceUnlessAReaderHoldsTheSection) {
  ClientCache cache;
  auto listed = std::make_shared<IndexTriple>();
  for (int i = 0; i < 10000; ++i) {
    listed->add("listed" + std::to_string(i), i, std::make_shared<const Json>(JsonObject{{"name", i}}));
  }
  // A bare address, kept for comparison: it does not own the section and so does not count as a
  // reader.
  const IndexTriple* const listed_at = listed.get();
  cache.set_jobs(listed);
  // The test's own reference has to go first, since it would count as a reader and force a copy.
  listed.reset();

  for (int i = 0; i < 100; ++i) enter(cache, i);
  // The section returned by jobs() is a temporary that is gone at the end of this statement, so it
  // does not hold up later entries.
  EXPECT_EQ(cache.jobs().get(), listed_at) << "no reader: even the first task goes into the listing in place";

  // From here on a reader exists, and the next entry has to go to a copy.
  const Section held = cache.jobs();
  enter(cache, 100);
  const Section after = cache.jobs();
  EXPECT_NE(after.get(), held.get());
  EXPECT_FALSE(held->name_index.find("task100")) << "a reader's section never changes";
  EXPECT_TRUE(after->name_index.find("task100"));
  // 10000 listed jobs and 101 tasks, numbered 0 to 100; the held section lacks the last one.
  EXPECT_EQ(after->number_index.size(), 10101u);
  EXPECT_EQ(held->number_index.size(), 10100u);

  cache.set_jobs(std::make_shared<IndexTriple>());  // a new listing replaces what was entered
  enter(cache, 101);
  EXPECT_EQ(cache.jobs()->name_index.size(), 1u);
}

TEST(ClientCacheJobs, AListingAReaderHoldsIsCopiedBeforeTheFirstEntry) {
  ClientCache cache;
  cache.set_jobs(std::make_shared<IndexTriple>());
  const Section held = cache.jobs();
  enter(cache, 1);
  EXPECT_NE(cache.jobs().get(), held.get());
  EXPECT_FALSE(held->id_index.find("task1"));
  EXPECT_TRUE(cache.jobs()->id_index.find("task1"));
}

TEST(ClientCacheJobs, EnteringIntoAnAbsentSectionMakesIt) {
  ClientCache cache;
  enter(cache, 7);
  // Stops the test if no section was made, because the next line dereferences it.
  ASSERT_TRUE(cache.jobs());
  EXPECT_TRUE(cache.jobs()->id_index.find("task7"));
}

}  // namespace
}  // namespace brontel::catalog

/*
 * Checks how HelpRegistry files its entries and what show_help prints for a topic. Each test fills
 * its own registry, then either inspects the stored lists or starts a ConsoleCapture and compares
 * the printed text, colour codes included. Entries have to be registered before show_help is
 * called, since it prints what is stored at that moment.
 */
#include "core/help_registry.h"

#include <gtest/gtest.h>

#include "console_capture.h"
#include "core/text.h"

namespace brontel {
namespace {

using testing::ConsoleCapture;

const std::string kRule(120, '-');

TEST(HelpRegistryTest, EnumDescriptionListsItsValues) {
  HelpRegistry registry;
  // The name "__module__" is left out of the listed values.
  registry.register_class("WriteMode", "Enum, used to describe write mode for a row", {"__module__", "upsert", "append"});
  ASSERT_EQ(registry.classes().size(), 1u);
  EXPECT_EQ(registry.classes()[0].desc,
            pad("Enum, used to describe write mode for a row, valid value is: ", 45) + "`upsert, append`");
}

TEST(HelpRegistryTest, FunctionsAreFiledByOwnerAndContext) {
  HelpRegistry registry;
  // The part before the dot is the owner, so this lands in methods() under Pipeline. Names without
  // a dot go to commands().
  registry.register_function("Pipeline.start", "start", "start this pipeline as a running job", "p.start()");
  // Filed once for each context in the brackets, with "object" replaced by the context in lower
  // case: "show job" under job and "show api" under Api.
  registry.register_function("show", "show", "[job,Api]show object", "show object");
  // Without a bracketed context the command goes under "default".
  registry.register_function("plain", "plain", "a plain command");
  registry.register_function("broken", "broken", "[job]needs args");  // printed and ignored
  EXPECT_EQ(registry.methods().at("Pipeline").at(0).name, "start");
  ASSERT_EQ(registry.commands().size(), 3u);
  EXPECT_EQ(registry.commands()[0].first, "job");
  EXPECT_EQ(registry.commands()[0].second[0].desc, "show job");
  EXPECT_EQ(registry.commands()[1].first, "Api");
  EXPECT_EQ(*registry.commands()[1].second[0].args, "show api");
  EXPECT_EQ(registry.commands()[2].first, "default");
}

TEST(HelpRegistryTest, ShowHelpPrintsMethodTableWithRelationsAndEnumsLast) {
  HelpRegistry registry;
  // Registered first but expected last: ordinary methods come first, then "Relation" descriptions,
  // then "Enum" ones.
  registry.register_function("Pipeline.enum_like", "mode", "Enum of modes");
  registry.register_function("Pipeline.start", "start", "start this pipeline", "p.start()");
  registry.register_function("Pipeline.rel", "rel", "Relation to others");
  // An empty example leaves out the third column altogether.
  registry.register_function("Pipeline.stop", "stop", "stop it", "");
  ConsoleCapture capture;
  registry.show_help("h lib Pipeline");
  const std::string expected =
      "\x1b[1;32m" + pad("Pipeline name", 25) + "\x1b[0m \x1b[1;32m" + pad("desc", 70) +
      "\x1b[0m \x1b[1;32mexample usage\x1b[0m\n" + "\x1b[1;34m" + kRule + "\x1b[0m\n" + "\x1b[1;34m" +
      pad("start", 25) + "\x1b[0m \x1b[1;2m" + pad("start this pipeline", 70) + "\x1b[0m \x1b[1;32mp.start()\x1b[0m\n" +
      "\x1b[1;34m" + pad("stop", 25) + "\x1b[0m \x1b[1;2m" + pad("stop it", 70) + "\x1b[0m\n" + "\x1b[1;34m" +
      pad("rel", 15) + "\x1b[0m: \x1b[1;2mRelation to others\x1b[0m\n" + "\x1b[1;34m" + pad("mode", 15) +
      "\x1b[0m \x1b[1;2m" + pad("Enum of modes", 50) + "\x1b[0m\n";
  // Only blanks at the end of a line are stripped. The column padding stands before a colour code,
  // so it stays and is compared.
  EXPECT_EQ(testing::without_padding(capture.take()), expected);
}

TEST(HelpRegistryTest, UnknownTopicWarnsAndSignatureIsSilent) {
  HelpRegistry registry;
  ConsoleCapture capture;
  // This topic prints nothing, not even the warning that an unknown topic gets.
  registry.show_help("signature");
  EXPECT_EQ(capture.take(), "");
  registry.show_help("Nothing");
  EXPECT_EQ(testing::without_padding(capture.take()), "no help info for \x1b[1;33mNothing\x1b[0m\n");
}

TEST(HelpRegistryTest, LibTopicListsClassesAfterNotice) {
  HelpRegistry registry;
  // The enum is registered before Source, yet must be listed after it.
  registry.register_class("JobStatus", "Enum, used to describe a job status", {"running"});
  registry.register_class("Source", "source is start of a pipeline", {}, "source = Source($Datasource, $table)");
  ConsoleCapture capture;
  registry.show_help("lib");
  const std::string got = capture.take();
  // Finding the text at position 0 means the output begins with the notice.
  EXPECT_EQ(got.rfind("type \x1b[1;34mh lib $name\x1b[0m get detail help, for example: h lib Pipeline\n", 0), 0u);
  EXPECT_LT(got.find("Source"), got.find("JobStatus"));
}

}  // namespace
}  // namespace brontel

/*
 * Fixes the naming scheme of recording folders and of manifests set aside for the Trash. A folder
 * name starts with an identity made from the start minute in the archive's time zone, and a title
 * may follow after a space. The tests build names, take them apart again and check which texts
 * count as an identity. The functions depend on their arguments alone, and the byte limit on file
 * names matters only for set-aside manifests.
 */
#include "core/archive/ArchiveLayout.h"

#include "core/archive/TitleText.h"
#include "core/foundation/Unicode.h"

#include "ArchiveTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <utility>
#include <vector>

namespace velmora {
namespace {

using test::at;

TEST(ArchiveLayoutTest, FolderPathIsTheStartMinuteWithACounterFromTwo) {
  // The seconds are cut off and not rounded, so 09:05:59.5 stays in minute 0905. Counter 1 adds
  // nothing to the name.
  const auto start = at("2025-03-03T09:05:59.5Z");
  EXPECT_EQ(ArchiveLayout::folderRelativePath(start, "UTC", 1), "2025/03/2025-03-03_0905");
  EXPECT_EQ(ArchiveLayout::folderRelativePath(start, "UTC", 2), "2025/03/2025-03-03_0905-2");
  EXPECT_EQ(ArchiveLayout::folderRelativePath(start, "UTC", 12), "2025/03/2025-03-03_0905-12");
}

TEST(ArchiveLayoutTest, TheArchiveTimeZoneDecidesTheFolder) {
  const auto start = at("2025-03-31T23:30:00Z");
  EXPECT_EQ(ArchiveLayout::folderRelativePath(start, "UTC", 1), "2025/03/2025-03-31_2330");
  // Berlin is two hours ahead of UTC on this date, so 23:30 becomes 01:30 of the next day, and the
  // month folder changes with it.
  EXPECT_EQ(ArchiveLayout::folderRelativePath(start, "Europe/Berlin", 1), "2025/04/2025-04-01_0130");
  EXPECT_EQ(ArchiveLayout::folderRelativePath(start, "America/New_York", 1), "2025/03/2025-03-31_1930");
}

TEST(ArchiveLayoutTest, EarlyYearsArePaddedAndSecondsNeverShow) {
  EXPECT_EQ(ArchiveLayout::folderRelativePath(at("0999-06-15T12:00:00Z"), "UTC", 1),
            "0999/06/0999-06-15_1200");
  // This moment lies a millisecond before the Unix epoch; rounding towards zero would move it to
  // 1970-01-01_0000.
  EXPECT_EQ(ArchiveLayout::folderRelativePath(at("1969-12-31T23:59:59.999Z"), "UTC", 1),
            "1969/12/1969-12-31_2359");
}

TEST(ArchiveLayoutTest, LeafSplitsAtTheFirstSpace) {
  EXPECT_EQ(ArchiveLayout::identity("2025-03-03_0905 Weekly call"), "2025-03-03_0905");
  EXPECT_EQ(ArchiveLayout::suffix("2025-03-03_0905 Weekly call"), "Weekly call");
  // A space with nothing after it counts as no suffix, not as an empty one.
  EXPECT_EQ(ArchiveLayout::suffix("2025-03-03_0905 "), std::nullopt);
  EXPECT_EQ(ArchiveLayout::identity("2025-03-03_0905"), "2025-03-03_0905");
  EXPECT_EQ(ArchiveLayout::suffix("2025-03-03_0905"), std::nullopt);
  // An empty suffix is treated like a missing one, so no name ends in a space.
  EXPECT_EQ(ArchiveLayout::leaf("2025-03-03_0905", ""), "2025-03-03_0905");
  EXPECT_EQ(ArchiveLayout::leaf("2025-03-03_0905", std::nullopt), "2025-03-03_0905");
  EXPECT_EQ(ArchiveLayout::leaf("2025-03-03_0905-2", "Call"), "2025-03-03_0905-2 Call");
}

// Only digit counts and separators matter: month 99 and counter 0 pass, while a dash without
// digits or a fifth year digit does not.
TEST(ArchiveLayoutTest, IsIdentityChecksTheShapeOnly) {
  const struct {
    const char* text;
    bool identity;
  } cases[] = {
      {"2025-03-03_0905", true},   {"9999-99-99_9999", true},
      {"2025-03-03_0905-0", true}, {"2025-03-03_0905-12", true},
      {"2025-03-03_0905-", false}, {"2025-3-03_0905", false},
      {"12025-03-03_0905", false}, {"2025-03-03_0905-2a", false},
      {"2025-03-03 0905", false},  {"2025-03-03_0905x", false},
      {"Meeting", false},          {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ArchiveLayout::isIdentity(c.text), c.identity) << c.text;
}

TEST(ArchiveLayoutTest, KnowsTimeZoneIdentifiers) {
  EXPECT_TRUE(ArchiveLayout::isKnownTimeZone("Europe/Berlin"));
  EXPECT_TRUE(ArchiveLayout::isKnownTimeZone("UTC"));
  EXPECT_FALSE(ArchiveLayout::isKnownTimeZone("Mars/Olympus_Mons"));
}

// The name a losing manifest is set aside under fits the Trash whatever the
// folder's title: the folder name is cut at a character, never inside one,
// and left whole where it fits.
TEST(ArchiveLayoutTest, SetAsideManifestNamesFitTheTrashWithTheLongestTitleInAnyScript) {
  const auto repeated = [](std::string_view piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
  };
  // One visible character takes from 1 byte (Latin) to 25 bytes (the family emoji: four of 4 bytes
  // and three joiners of 3), so a limit in bytes cuts each title at a different place.
  const std::vector<std::pair<const char*, std::string>> titles{
      {"CJK", repeated("\u8a9e", 80)},
      {"emoji sequences", repeated("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466", 80)},
      {"combining marks", repeated("x\u0330\u0331\u0332\u0333\u0334\u0335", 80)},
      {"Hangul", repeated("\uD55C\uAE00 ", 60)},
      {"Latin", repeated("a", 200)},
  };
  // The longer ID leaves the least room: with its space and ".manifest.json" the ending alone
  // takes 143 bytes, and it is never shortened.
  for (const auto& id : {std::string(32, 'f'), std::string(128, 'f')}) {
    for (const auto& [script, title] : titles) {
      SCOPED_TRACE(std::string(script) + ", ID of " + std::to_string(id.size()));
      const auto leaf = ArchiveLayout::leaf("2025-03-03_0905-12", TitleText::folderSafe(title));
      const auto name = ArchiveLayout::setAsideManifestName(leaf, id);
      EXPECT_LE(name.size(), ArchiveLayout::maxTrashableNameBytes);
      // The Trash keeps an info file under the same name plus ".trashinfo", so those 10 bytes must
      // fit within the limit too.
      EXPECT_LE(name.size() + std::string_view(".trashinfo").size(), std::size_t{NAME_MAX});
      const auto ending = " " + id + ".manifest.json";
      // The substr below relies on the leading dot and the whole ending being there.
      ASSERT_TRUE(name.starts_with('.') && name.ends_with(ending));
      EXPECT_TRUE(ArchiveLayout::isSetAsideManifestName(name, id));
      const auto kept = Unicode::graphemeClusters(name.substr(1, name.size() - 1 - ending.size()));
      const auto whole = Unicode::graphemeClusters(leaf);
      // std::equal reads as many clusters from the whole name as were kept, so the kept part must
      // not be longer.
      ASSERT_LE(kept.size(), whole.size());
      // A cut inside a character would leave a last cluster that differs from the one in the whole
      // name.
      EXPECT_TRUE(std::equal(kept.begin(), kept.end(), whole.begin()));
      // The identity "2025-03-03_0905-12" is 18 characters long, so a cut may only shorten the
      // title.
      EXPECT_GE(kept.size(), 18u);
    }
  }
  EXPECT_EQ(ArchiveLayout::setAsideManifestName("2025-03-03_0905 Weekly call", "rec1"),
            ".2025-03-03_0905 Weekly call rec1.manifest.json");
}

} // namespace
} // namespace velmora

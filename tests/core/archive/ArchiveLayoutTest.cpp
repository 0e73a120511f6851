#include "core/archive/ArchiveLayout.h"

#include "ArchiveTestSupport.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::at;

TEST(ArchiveLayoutTest, FolderPathIsTheStartMinuteWithACounterFromTwo) {
  const auto start = at("2025-03-03T09:05:59.5Z");
  EXPECT_EQ(ArchiveLayout::folderRelativePath(start, "UTC", 1), "2025/03/2025-03-03_0905");
  EXPECT_EQ(ArchiveLayout::folderRelativePath(start, "UTC", 2), "2025/03/2025-03-03_0905-2");
  EXPECT_EQ(ArchiveLayout::folderRelativePath(start, "UTC", 12), "2025/03/2025-03-03_0905-12");
}

TEST(ArchiveLayoutTest, TheArchiveTimeZoneDecidesTheFolder) {
  const auto start = at("2025-03-31T23:30:00Z");
  EXPECT_EQ(ArchiveLayout::folderRelativePath(start, "UTC", 1), "2025/03/2025-03-31_2330");
  EXPECT_EQ(ArchiveLayout::folderRelativePath(start, "Europe/Berlin", 1), "2025/04/2025-04-01_0130");
  EXPECT_EQ(ArchiveLayout::folderRelativePath(start, "America/New_York", 1), "2025/03/2025-03-31_1930");
}

TEST(ArchiveLayoutTest, EarlyYearsArePaddedAndSecondsNeverShow) {
  EXPECT_EQ(ArchiveLayout::folderRelativePath(at("0999-06-15T12:00:00Z"), "UTC", 1),
            "0999/06/0999-06-15_1200");
  EXPECT_EQ(ArchiveLayout::folderRelativePath(at("1969-12-31T23:59:59.999Z"), "UTC", 1),
            "1969/12/1969-12-31_2359");
}

TEST(ArchiveLayoutTest, LeafSplitsAtTheFirstSpace) {
  EXPECT_EQ(ArchiveLayout::identity("2025-03-03_0905 Weekly call"), "2025-03-03_0905");
  EXPECT_EQ(ArchiveLayout::suffix("2025-03-03_0905 Weekly call"), "Weekly call");
  EXPECT_EQ(ArchiveLayout::suffix("2025-03-03_0905 "), std::nullopt);
  EXPECT_EQ(ArchiveLayout::identity("2025-03-03_0905"), "2025-03-03_0905");
  EXPECT_EQ(ArchiveLayout::suffix("2025-03-03_0905"), std::nullopt);
  EXPECT_EQ(ArchiveLayout::leaf("2025-03-03_0905", ""), "2025-03-03_0905");
  EXPECT_EQ(ArchiveLayout::leaf("2025-03-03_0905", std::nullopt), "2025-03-03_0905");
  EXPECT_EQ(ArchiveLayout::leaf("2025-03-03_0905-2", "Call"), "2025-03-03_0905-2 Call");
}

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

} // namespace
} // namespace velmora

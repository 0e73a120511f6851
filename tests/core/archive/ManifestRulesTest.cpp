/*
 * Checks how a manifest arrives at its title and its folder suffixes from the title entry, the
 * summary and the imported name. The manifests are built and changed in memory only, with
 * withOrigin and summaryTitled as starting points. suffixesOf reads the wanted, written and
 * recorded suffix together, because the three fall back in different ways. The last tests call
 * recordFolderSuffix and setTitle and follow where a stored suffix goes.
 */
#include "core/archive/Manifest.h"

#include "ArchiveTestSupport.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::at;

Manifest withOrigin(std::optional<std::string> origin, std::string name = "Recording") {
  auto manifest = Manifest::forNewRecording("rec1", std::move(name), at("2025-03-03T09:05:00Z"), 1000,
                                            at("2025-03-04T00:00:00Z"));
  manifest.origin = std::move(origin);
  return manifest;
}

// Without a suffix the summary has none stored, which the rules treat differently from a stored
// empty one.
SummaryEntry summaryTitled(std::string title, std::optional<std::string> folderSuffix = std::nullopt) {
  return SummaryEntry{.title = std::move(title),
                      .file = "summary.md",
                      .provider = "openai",
                      .model = "gpt",
                      .transcriptSHA256 = std::string(64, 'b'),
                      .generatedAt = at("2025-03-04T11:00:00Z"),
                      .folderSuffix = std::move(folderSuffix)};
}

struct Suffixes {
  std::optional<std::string> wanted;
  std::optional<std::string> written;
  std::optional<std::string> recorded;
  bool operator==(const Suffixes&) const = default;
};

Suffixes suffixesOf(const Manifest& manifest) {
  return {manifest.wantedFolderSuffix(), manifest.writtenFolderSuffix(), manifest.recordedFolderSuffix()};
}

TEST(ManifestRulesTest, OriginTests) {
  // Origins are compared exactly, so "Import" passes none of the three tests. A missing origin
  // passes the first, an unknown one does not.
  const struct {
    std::optional<std::string> origin;
    bool plaud, here, imported;
  } cases[] = {
      {std::nullopt, true, false, false},
      {"local", false, true, false},
      {"import", false, false, true},
      {"Import", false, false, false},
  };
  for (const auto& c : cases) {
    const auto manifest = withOrigin(c.origin);
    EXPECT_EQ(manifest.isFromPlaud(), c.plaud) << c.origin.value_or("<none>");
    EXPECT_EQ(manifest.isRecordedHere(), c.here) << c.origin.value_or("<none>");
    EXPECT_EQ(manifest.isImported(), c.imported) << c.origin.value_or("<none>");
  }
}

TEST(ManifestRulesTest, ImportedNameIsCollapsedAndGivesAllThreeSuffixes) {
  // Runs of blanks and tabs become one space and the ends are trimmed. The title keeps its colon,
  // the suffix loses it.
  const auto manifest = withOrigin("import", "  Team \t  sync:\tQ3  ");
  EXPECT_EQ(manifest.displayTitle(), "Team sync: Q3");
  const std::optional<std::string> suffix = "Team sync Q3";
  EXPECT_EQ(suffixesOf(manifest), (Suffixes{suffix, suffix, suffix}));

  // Cut to 120 characters, where setTitle refuses a title that is too long.
  EXPECT_EQ(withOrigin("import", std::string(130, 'x')).importedName(), std::string(120, 'x'));

  const auto blank = withOrigin("import", " \t\n ");
  EXPECT_EQ(blank.displayTitle(), std::nullopt);
  EXPECT_EQ(suffixesOf(blank), Suffixes{});
}

TEST(ManifestRulesTest, RecordingWithoutTitleOrSummaryHasNoTitleOrSuffix) {
  for (const auto& origin : {std::optional<std::string>("local"), std::optional<std::string>()}) {
    // The name is there but counts as a title only for an import.
    const auto manifest = withOrigin(origin, "Some name");
    EXPECT_EQ(manifest.displayTitle(), std::nullopt);
    EXPECT_EQ(suffixesOf(manifest), Suffixes{});
  }
}

TEST(ManifestRulesTest, DisplayTitlePrefersTitleThenSummaryThenImportedName) {
  auto manifest = withOrigin("import", "file name");
  manifest.summary = summaryTitled("Summary title");
  EXPECT_EQ(manifest.displayTitle(), "Summary title");
  // An entry that is present wins even with empty text. The wanted suffix then stays absent and
  // does not fall back to the summary.
  manifest.title = TitleEntry{"", at("2025-03-05T00:00:00Z")};
  EXPECT_EQ(manifest.displayTitle(), ""); // present though empty
  EXPECT_EQ(manifest.wantedFolderSuffix(), std::nullopt);
}

TEST(ManifestRulesTest, WrittenAndRecordedSuffixesFollowTheirOwnFallbacks) {
  auto manifest = withOrigin(std::nullopt);
  // The colon and the slash give way to spaces, and no double space is left. Nothing is stored
  // yet, so the written suffix is worked out from the summary's title and the recorded one is
  // absent.
  manifest.summary = summaryTitled("Plan: a/b");
  EXPECT_EQ(suffixesOf(manifest), (Suffixes{"Plan a b", "Plan a b", std::nullopt}));

  manifest.summary->folderSuffix = "Stored";
  // The new title has no suffix stored. The written one falls back to the summary's "Stored",
  // while the recorded one looks no further than the title entry.
  manifest.title = TitleEntry{"New title", at("2025-03-05T00:00:00Z")};
  EXPECT_EQ(suffixesOf(manifest), (Suffixes{"New title", "Stored", std::nullopt}));

  manifest.title->folderSuffix = "Older";
  EXPECT_EQ(suffixesOf(manifest), (Suffixes{"New title", "Older", "Older"}));

  // A summary whose suffix comes out empty falls through to the imported name.
  auto imported = withOrigin("import", "file name");
  // The recorded suffix is given as stored, even when empty; only the written one moves on to the
  // next source.
  imported.summary = summaryTitled("...", "");
  EXPECT_EQ(imported.writtenFolderSuffix(), "file name");
  EXPECT_EQ(imported.recordedFolderSuffix(), "");
}

TEST(ManifestRulesTest, RecordFolderSuffixGoesToTitleElseSummaryElseNowhere) {
  auto bare = withOrigin(std::nullopt);
  const auto before = bare;
  // With neither title nor summary there is no entry to hold a suffix, and the call changes
  // nothing.
  bare.recordFolderSuffix("Anything");
  EXPECT_EQ(bare, before);

  auto manifest = withOrigin(std::nullopt);
  manifest.summary = summaryTitled("Summary", "Old");
  manifest.recordFolderSuffix("New");
  EXPECT_EQ(manifest.summary->folderSuffix, "New");
  manifest.title = TitleEntry{"Title", at("2025-03-05T00:00:00Z")};
  // Once there is a title, only its entry is written, here cleared, and the summary keeps "New".
  manifest.recordFolderSuffix(std::nullopt);
  EXPECT_EQ(manifest.title->folderSuffix, std::nullopt);
  EXPECT_EQ(manifest.summary->folderSuffix, "New");
}

TEST(ManifestRulesTest, SetTitleCleansChecksLengthAndKeepsTheWrittenSuffix) {
  auto manifest = withOrigin(std::nullopt);
  manifest.summary = summaryTitled("Summary", "Summary suffix");
  const auto before = manifest;
  // One character over the limit of 120: refused, with the manifest untouched.
  EXPECT_FALSE(manifest.setTitle(std::string(121, 'x'), at("2025-03-06T00:00:00Z")));
  EXPECT_EQ(manifest, before);

  // 124 characters as given, but 120 once the asterisks are gone, so the length is checked after
  // cleaning. The new entry takes over the summary's suffix.
  EXPECT_TRUE(manifest.setTitle("**" + std::string(120, 'x') + "**", at("2025-03-06T00:00:00Z")));
  EXPECT_EQ(manifest.title,
            (TitleEntry{std::string(120, 'x'), at("2025-03-06T00:00:00Z"), "Summary suffix"}));

  // A title entry with its own suffix keeps it over the summary's.
  manifest.title->folderSuffix = "Title suffix";
  EXPECT_TRUE(manifest.setTitle("Another", at("2025-03-07T00:00:00Z")));
  EXPECT_EQ(manifest.title->folderSuffix, "Title suffix");
  EXPECT_EQ(manifest.title->text, "Another");
}

TEST(ManifestRulesTest, ClearingTheTitleHandsItsSuffixToTheSummary) {
  auto manifest = withOrigin(std::nullopt);
  manifest.summary = summaryTitled("Summary", "Summary suffix");
  manifest.title = TitleEntry{"Title", at("2025-03-05T00:00:00Z"), "Title suffix"};
  // Blank text removes the title and counts as success. The title's suffix replaces the summary's
  // own, so the one last in use is not lost.
  EXPECT_TRUE(manifest.setTitle("  ", at("2025-03-06T00:00:00Z")));
  EXPECT_FALSE(manifest.title);
  EXPECT_EQ(manifest.summary->folderSuffix, "Title suffix");

  auto untitled = withOrigin(std::nullopt);
  // The asterisks clean down to nothing, and clearing a title that was never set succeeds as well.
  EXPECT_TRUE(untitled.setTitle("**", at("2025-03-06T00:00:00Z")));
  EXPECT_FALSE(untitled.title);
}

} // namespace
} // namespace velmora

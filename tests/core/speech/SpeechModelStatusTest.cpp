/*
 * Checks the status of a speech model as shown to the user: its text, and whether download and
 * removal are offered. Most cases build the status directly from an id, a known flag, a state and
 * a size, so no disk is involved. The last test reads it through a real models folder and changes
 * the files between reads, so each read has to reflect what is there at that moment.
 */
#include "core/speech/SpeechModelStatus.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

using State = SpeechModelFiles::State;

constexpr std::string_view defaultModel = "large-v3-v20240930_turbo";

TEST(SpeechModelStatusTest, SizesAsText) {
  // The unit is chosen from the byte count before rounding, so 999'999'999 reads "1000.0 MB" and
  // one byte more reads "1.0 GB". A few bytes round down to "0.0 MB".
  const std::vector<std::pair<std::uint64_t, std::string>> table{
      {0, "0.0 MB"},
      {4, "0.0 MB"},
      {632'000'000, "632.0 MB"},
      {999'999'999, "1000.0 MB"},
      {1'000'000'000, "1.0 GB"},
      {1'652'471'137, "1.7 GB"},
  };
  for (const auto& [bytes, text] : table) EXPECT_EQ(SpeechModelStatus::size(bytes), text) << bytes;
}

TEST(SpeechModelStatusTest, StatusLines) {
  // The id is the same in every row because it does not show in the text.
  const auto status = [](bool known, State state, std::optional<std::uint64_t> bytes) {
    return SpeechModelStatus::make("m", known, state, bytes);
  };
  struct Row {
    SpeechModelStatus status;
    std::optional<SpeechModelDownload> downloading;
    std::string text;
  };
  // A running download replaces the state text, even for an unknown model. The percentage is cut
  // and not rounded: 708'910'117 of 1'652'471'137 is 42.9 and shows 42. It stops at 100 for 5 of 4
  // and is 0 when the total is 0. The 29 of 100 row catches floating-point loss, as 0.29 * 100
  // falls just below 29. When the download has no total, the size of the status stands in, as with
  // 2.0 MB.
  const std::vector<Row> table{
      {status(true, State::ready(), 1'652'471'137), std::nullopt, "Ready, 1.7 GB"},
      {status(true, State::notDownloaded(), 1'652'471'137), std::nullopt, "Not downloaded, 1.7 GB"},
      {status(true, State::incomplete(1), 1'652'471'137), std::nullopt, "Incomplete: 1 file missing, 1.7 GB"},
      {status(true, State::incomplete(12), 1'652'471'137), std::nullopt,
       "Incomplete: 12 files missing, 1.7 GB"},
      {status(true, State::incomplete(2), std::nullopt), std::nullopt, "Incomplete: 2 files missing"},
      {status(true, State::notDownloaded(), std::nullopt), std::nullopt, "Not downloaded"},
      {status(false, State::notDownloaded(), 5), std::nullopt, "Not a model this app can download"},
      {status(true, State::notDownloaded(), 1'652'471'137), SpeechModelDownload{708'910'117, 1'652'471'137},
       "Downloading\u2026 42 % of 1.7 GB"},
      {status(true, State::notDownloaded(), std::nullopt), SpeechModelDownload{0, 0},
       "Downloading\u2026 0 %"},
      {status(true, State::notDownloaded(), 2'000'000), SpeechModelDownload{0, 0},
       "Downloading\u2026 0 % of 2.0 MB"},
      {status(true, State::ready(), std::nullopt), SpeechModelDownload{5, 4},
       "Downloading\u2026 100 % of 0.0 MB"},
      {status(true, State::ready(), std::nullopt), SpeechModelDownload{29, 100},
       "Downloading\u2026 29 % of 0.0 MB"},
      {status(false, State::notDownloaded(), std::nullopt), SpeechModelDownload{1, 2},
       "Downloading\u2026 50 % of 0.0 MB"},
  };
  for (const auto& row : table) EXPECT_EQ(row.status.text(row.downloading), row.text) << row.text;
}

TEST(SpeechModelStatusTest, WhatCanBeDoneFollowsStateAndFolder) {
  EXPECT_TRUE(SpeechModelStatus::make("m", true, State::incomplete(1), {}).canRemove());
  EXPECT_TRUE(SpeechModelStatus::make("m", true, State::ready(), {}).canRemove());
  EXPECT_FALSE(SpeechModelStatus::make("m", true, State::notDownloaded(), {}).canRemove());
  // The fifth argument says that the folder holds files. It differs from the line above in that
  // alone, and makes removal possible for a model that is not downloaded itself.
  EXPECT_TRUE(SpeechModelStatus::make("m", true, State::notDownloaded(), {}, true).canRemove());

  // A download is offered when the id is known and files are still missing; a ready model or an
  // unknown id rules it out.
  EXPECT_TRUE(SpeechModelStatus::make("m", true, State::incomplete(1), {}).canDownload());
  EXPECT_FALSE(SpeechModelStatus::make("m", true, State::ready(), {}).canDownload());
  EXPECT_FALSE(SpeechModelStatus::make("m", false, State::notDownloaded(), {}).canDownload());
}

TEST(SpeechModelStatusTest, ReadFromTheModelsFolder) {
  const test::TempDir dir;
  const SpeechModelFolder folder(dir / "models");

  // Nothing is on disk yet, not even the folder. The default model still has a size because a
  // built-in figure stands in for the list, while "small" below has none.
  const auto fresh = SpeechModelStatus::read(defaultModel, folder);
  EXPECT_EQ(fresh, SpeechModelStatus::make(std::string(defaultModel), true, State::notDownloaded(),
                                           SpeechModelStatus::defaultModelBytes, false));
  EXPECT_EQ(fresh.text(), "Not downloaded, 1.7 GB");
  EXPECT_TRUE(fresh.canDownload());
  EXPECT_FALSE(fresh.canRemove());

  const auto small = SpeechModelStatus::read("small", folder);
  EXPECT_EQ(small.bytes, std::nullopt);
  EXPECT_EQ(small.text(), "Not downloaded");
  EXPECT_TRUE(small.canDownload());

  test::writeFile(dir / "models/small.files.json",
                  R"({"model": "small", "files": {"whisper/small/ggml-small.bin": 3000000}})");
  // The file matches its listed 3'000'000 bytes exactly; any other size would leave the model not
  // downloaded.
  test::writeFile(dir / "models/whisper/small/ggml-small.bin", std::string(3'000'000, 's'));
  const auto ready = SpeechModelStatus::read("small", folder);
  EXPECT_EQ(ready.text(), "Ready, 3.0 MB");
  EXPECT_FALSE(ready.canDownload());
  EXPECT_TRUE(ready.canRemove());

  // The id is refused because of its slashes, yet removal stays possible, since the files written
  // for "small" are still in the folder.
  const auto unknown = SpeechModelStatus::read("small/../x", folder);
  EXPECT_EQ(unknown,
            SpeechModelStatus::make("small/../x", false, State::notDownloaded(), std::nullopt, true));
  EXPECT_EQ(unknown.text(), "Not a model this app can download");
  EXPECT_FALSE(unknown.canDownload());
  EXPECT_TRUE(unknown.canRemove()) << "the folder holds another model";
}

} // namespace
} // namespace velmora

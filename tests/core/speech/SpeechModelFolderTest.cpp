/*
 * Checks how a models folder is judged against the list of files a model needs, and how a hub's
 * answer is turned into files with sizes and digests. The state rule is tried first on plain maps
 * of path to size. The fixture tests then write `tiny.files.json` and model files under a
 * temporary folder and ask the same questions of the disk. Steps within one fixture test build on
 * each other, so their order matters, while each test gets a fixture of its own. The listing tests
 * work on JSON text alone.
 */
#include "core/speech/SpeechModelFolder.h"
#include "core/foundation/DecodingError.h"
#include "core/speech/SpeechModelError.h"
#include "core/speech/SpeechModelHubListing.h"

#include "support/TempDir.h"
#include "support/VolumeLimits.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

using State = SpeechModelFiles::State;
using Sizes = std::map<std::string, std::uint64_t>;

TEST(SpeechModelFilesTest, StateRule) {
  struct Row {
    std::string name;
    Sizes needed;
    Sizes onDisk;
    State state;
  };
  // A file counts as present when its size on disk equals the needed one. With c needed at 3 and
  // found at 4, one file is missing and the state is incomplete(1); when no file matches, it is
  // notDownloaded and not incomplete(3).
  const Sizes three{{"a", 1}, {"b", 2}, {"c", 3}};
  // An empty need gives notDownloaded even with files on disk, so a model without a list cannot
  // pass as ready. Extra files such as d change nothing.
  const std::vector<Row> table{
      {"nothing needed", {}, {{"a", 1}}, State::notDownloaded()},
      {"none present", three, {}, State::notDownloaded()},
      {"all of another size", three, {{"a", 9}, {"b", 9}, {"c", 9}}, State::notDownloaded()},
      {"one present", three, {{"a", 1}}, State::incomplete(2)},
      {"one of another size", three, {{"a", 1}, {"b", 2}, {"c", 4}}, State::incomplete(1)},
      {"all present", three, {{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}}, State::ready()},
  };
  for (const auto& row : table)
    EXPECT_EQ(SpeechModelFiles::state(row.needed, row.onDisk), row.state) << row.name;

  EXPECT_EQ(State::incomplete(2).text(), "incomplete(2)");
  EXPECT_EQ(State::notDownloaded().text(), "notDownloaded");
  EXPECT_EQ(State::ready().text(), "ready");
}

class SpeechModelFolderTest : public testing::Test {
protected:
  void writeList(std::string_view text) { test::writeFile(dir / "models/tiny.files.json", text); }

  // Must stay above `folder`, whose initialiser uses this path: members are initialised in the
  // order they are declared.
  test::TempDir dir;
  // The path is handed over without creating the folder; HoldsFilesAndRemoval depends on it being
  // absent at the start.
  SpeechModelFolder folder{dir / "models"};
  SpeechModelLayout tiny = *SpeechModelLayout::forModel("tiny");
};

TEST_F(SpeechModelFolderTest, ABrokenListReadsAsNothingListed) {
  // Each list breaks one thing: the syntax, a missing model or files member, a negative or
  // fractional size, an array in place of the map, or a number as the model.
  const std::vector<std::string> lists{
      "not json",
      R"({"files": {"whisper/tiny/ggml-tiny.bin": 100}})",
      R"({"model": "tiny"})",
      R"({"model": "tiny", "files": {"whisper/tiny/ggml-tiny.bin": -100}})",
      R"({"model": "tiny", "files": {"whisper/tiny/ggml-tiny.bin": 100.5}})",
      R"({"model": "tiny", "files": ["whisper/tiny/ggml-tiny.bin"]})",
      R"({"model": 7, "files": {}})",
  };
  // The file has the very size the second list names, so a reader that overlooked the missing
  // model member would report ready.
  test::writeFile(dir / "models/whisper/tiny/ggml-tiny.bin", std::string(100, 'x'));
  for (const auto& list : lists) {
    writeList(list);
    EXPECT_EQ(folder.needed(tiny), Sizes()) << list;
    EXPECT_EQ(folder.state(tiny), State::notDownloaded()) << list;
    EXPECT_EQ(folder.size(tiny), std::nullopt) << list;
  }
  EXPECT_EQ(folder.state("no/such id"), State::notDownloaded());
}

TEST_F(SpeechModelFolderTest, StateAndSizeFollowTheList) {
  if (!test::volumeHoldsLinks(dir.path())) GTEST_SKIP() << "the volume holds no links";
  // The two listed sizes add up to 300 while neither file exists yet, which shows that the size
  // comes from the list.
  writeList(
      R"({"model": "tiny", "files": {"whisper/tiny/ggml-tiny.bin": 100, "sherpa-onnx/x/model.onnx": 200}})");
  EXPECT_EQ(folder.size(tiny), 300u) << "the listed size, whatever is on disk";
  EXPECT_EQ(folder.state(tiny), State::notDownloaded());

  test::writeFile(dir / "models/whisper/tiny/ggml-tiny.bin", std::string(100, 'x'));
  EXPECT_EQ(folder.state("tiny"), State::incomplete(1));

  // Something exists at the path but it is not a regular file, so one of the two files is still
  // missing. This call also makes the parent `sherpa-onnx/x`, which stays after the removal and
  // which the link below needs.
  std::filesystem::create_directories(dir / "models/sherpa-onnx/x/model.onnx");
  EXPECT_EQ(folder.state(tiny), State::incomplete(1)) << "a folder in a file's place is missing";
  std::filesystem::remove(dir / "models/sherpa-onnx/x/model.onnx");

  // The target has exactly the listed 200 bytes, so being a link is the one reason left for not
  // counting it.
  test::writeFile(dir / "models/elsewhere", std::string(200, 'y'));
  std::filesystem::create_symlink(dir / "models/elsewhere", dir / "models/sherpa-onnx/x/model.onnx");
  EXPECT_EQ(folder.state(tiny), State::incomplete(1)) << "a link is not a model file";
  // Takes away the link and not its target, which frees the path for the real file.
  std::filesystem::remove(dir / "models/sherpa-onnx/x/model.onnx");

  test::writeFile(dir / "models/sherpa-onnx/x/model.onnx", std::string(200, 'y'));
  EXPECT_EQ(folder.state(tiny), State::ready());
  // A well-formed list without files has no size at all, which differs from a size of 0.
  writeList(R"({"model": "tiny", "files": {}})");
  EXPECT_EQ(folder.size(tiny), std::nullopt);
}

TEST_F(SpeechModelFolderTest, HoldsFilesAndRemoval) {
  EXPECT_FALSE(folder.holdsFiles()) << "missing";
  EXPECT_NO_THROW(folder.remove()) << "removing a missing folder is no error";
  std::filesystem::create_directories(dir / "models");
  EXPECT_FALSE(folder.holdsFiles()) << "empty";
  // A hidden file is enough for the folder to count as holding something.
  test::writeFile(dir / "models/.hidden", "x");
  EXPECT_TRUE(folder.holdsFiles());

  // No list names this nested file, so its removal shows that the whole tree goes and not just the
  // known model files.
  test::writeFile(dir / "models/whisper/tiny/ggml-tiny.bin.part", "x");
  folder.remove();
  EXPECT_FALSE(std::filesystem::exists(dir / "models"));
}

TEST_F(SpeechModelFolderTest, AFolderThatCannotBeRemovedFailsWithItsMessage) {
  if (::geteuid() == 0) GTEST_SKIP() << "root removes anything";
  // With its parent set to 0500 below, this file cannot be unlinked and the removal fails. The
  // mode returns to 0700 at the end so that the temporary folder can be cleaned up.
  test::writeFile(dir / "models/whisper/tiny/ggml-tiny.bin", "x");
  ::chmod((dir / "models/whisper/tiny").c_str(), 0500);
  try {
    folder.remove();
    ADD_FAILURE() << "removed";
  } catch (const SpeechModelError& error) {
    EXPECT_EQ(error, SpeechModelError::io("cannot remove the models folder"));
    EXPECT_EQ(error.description(), "i/o error: cannot remove the models folder");
    EXPECT_EQ(error.code(), "local_io_error");
  }
  ::chmod((dir / "models/whisper/tiny").c_str(), 0700);
}

TEST_F(SpeechModelFolderTest, FileSizeOnlyOfRegularFiles) {
  if (!test::volumeHoldsLinks(dir.path())) GTEST_SKIP() << "the volume holds no links";
  test::writeFile(dir / "file", "12345");
  std::filesystem::create_symlink(dir / "file", dir / "link");
  EXPECT_EQ(SpeechModelFolder::fileSize(dir / "file"), 5u);
  // The link points at a regular file of 5 bytes, yet gets no size, because links are not
  // followed.
  EXPECT_EQ(SpeechModelFolder::fileSize(dir / "link"), std::nullopt);
  EXPECT_EQ(SpeechModelFolder::fileSize(dir.path()), std::nullopt);
  EXPECT_EQ(SpeechModelFolder::fileSize(dir / "missing"), std::nullopt);
}

TEST(HubListingTest, ReadsFilesWithTheirSizesAndDigests) {
  const std::string digest(64, 'a');
  // The size inside `lfs` wins over the outer one, so a.bin is 5 and not 3, and its digest is put
  // in lower case. An `oid` outside `lfs` is no digest, and a malformed one inside is dropped
  // while its size 9 is kept. Directories are left out, and the repeated c ends with size 7.
  const auto files = HubListing::files(R"([
    {"type": "directory", "path": "speaker_segmenter", "size": 0},
    {"type": "file", "path": "a.bin", "size": 3, "lfs": {"oid": ")" +
                                       std::string(64, 'A') + R"(", "size": 5}},
    {"type": "file", "path": "b.json", "size": 3, "oid": "8f2e"},
    {"type": "file", "path": "c"},
    {"type": "file", "path": "d", "lfs": {"oid": "not a digest", "size": 9}},
    {"type": "file", "path": "c", "size": 7, "extra": [1, 2]}
  ])");
  const std::map<std::string, HubListing::File> expected{
      {"a.bin", {5, digest}},
      {"b.json", {3, std::nullopt}},
      {"c", {7, std::nullopt}},
      {"d", {9, std::nullopt}},
  };
  EXPECT_EQ(files, expected);
}

TEST(HubListingTest, RefusesWhatIsNotAListingOfEntries) {
  // One bad entry refuses the whole answer. An entry may lack a size altogether, as c does above,
  // but an `lfs` object without one is an error.
  const std::vector<std::string> answers{
      R"({"error": "Repository not found"})",
      R"([{"type": "file", "size": 3}])",
      R"([{"path": "a", "size": 3}])",
      R"([{"type": "file", "path": "a", "lfs": {"oid": "x"}}])",
      R"([{"type": "file", "path": "a", "size": -1}])",
      R"([7])",
      "<html>",
  };
  for (const auto& answer : answers) EXPECT_THROW(HubListing::files(answer), DecodingError) << answer;
}

} // namespace
} // namespace velmora

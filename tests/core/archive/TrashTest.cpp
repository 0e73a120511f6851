/*
 * Checks how a recording leaves an archive through a Trash, first with move functions supplied by
 * the tests and then with the system's own Trash. Recordings are written below temporary roots,
 * handed to Archive::trash, and then looked for both where they were and under the directory that
 * TrashHome reports. Failing moves are compared as ArchiveError values, and the folder has to
 * outlast them. The final test runs its moves in a new process, where GIO cannot be loaded, and
 * compares what that process prints.
 */
#include "core/archive/Trash.h"
#include "core/archive/Archive.h"
#include "core/archive/ArchiveError.h"
#include "core/archive/ArchiveLayout.h"

#include "ArchiveTestSupport.h"
#include "support/DamagedLibrariesFirst.h"
#include "support/TrashHome.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <system_error>

namespace velmora {
namespace {

using test::at;
using test::putRecording;
using test::recordingManifest;

// The call matters, not its value: it runs while the program sets up its static variables, and
// nothing reads the result, hence the attribute.
[[maybe_unused]] const bool trashHome = test::TrashHome::registered();

// Recordings made here share one id and start time whatever the leaf says, so only their folders
// tell them apart. The leaf must belong under 2025/03, which is fixed.
LocalRecording recordingIn(const test::TempDir& root, const std::string& leaf) {
  const auto manifest = recordingManifest("rec1", at("2025-03-03T09:05:00Z"));
  return LocalRecording{putRecording(root, "2025/03/" + leaf, manifest), manifest, false};
}

// Hands the error back by value so that callers can compare it whole. An exception of another type
// is not caught and fails the test; a move that succeeds is reported, and the placeholder returned
// then matches none of the expected errors.
ArchiveError trashFailure(const Archive& archive, const LocalRecording& recording, const Trash& trash) {
  try {
    archive.trash(recording, trash);
  } catch (const ArchiveError& error) {
    return error;
  }
  ADD_FAILURE() << "the move did not fail";
  return ArchiveError::io("nothing");
}

TEST(TrashTest, TheMoveReceivesTheRecordingsFolderOnce) {
  test::TempDir root;
  const Archive archive(root.path(), "UTC");
  const auto recording = recordingIn(root, "2025-03-03_0905");
  std::vector<std::filesystem::path> moved;
  // The function only notes the path and leaves the folder alone; comparing the whole list checks
  // the number of calls as well as the path.
  archive.trash(recording, Trash([&](const std::filesystem::path& item) { moved.push_back(item); }));
  EXPECT_EQ(moved, std::vector<std::filesystem::path>{recording.dir});
}

TEST(TrashTest, FailuresBecomeArchiveErrors) {
  test::TempDir root;
  const Archive archive(root.path(), "UTC");
  const auto recording = recordingIn(root, "2025-03-03_0905");
  // The error is captured with its concrete type, so the throw raises exactly that type and the
  // archive's handling by type is what gets tested.
  const auto failingWith = [](auto error) {
    return Trash([error](const std::filesystem::path&) { throw error; });
  };
  // Code 13 is EACCES on Linux. It has to survive the change into an ArchiveError, since the
  // description takes its cause from it.
  const auto denied =
      trashFailure(archive, recording, failingWith(std::system_error(13, std::generic_category())));
  EXPECT_EQ(denied, ArchiveError::fileSystem("trash", 13));
  EXPECT_EQ(denied.description(), "trash failed: Permission denied");
  // An exception without an error code adds nothing to the description: its text "no" is dropped.
  EXPECT_EQ(trashFailure(archive, recording, failingWith(std::runtime_error("no"))).description(),
            "trash failed");
  // An ArchiveError passes through as it is, not wrapped in a second "trash failed".
  EXPECT_EQ(trashFailure(archive, recording, failingWith(ArchiveError::io("own"))), ArchiveError::io("own"));
  EXPECT_TRUE(std::filesystem::exists(recording.dir / Manifest::fileName));
}

TEST(TrashTest, TheSystemTrashKeepsTheFolderWhereTheUserCanPutItBack) {
  test::TempDir root;
  const Archive archive(root.path(), "UTC");
  const auto recording = recordingIn(root, "2025-03-03_0905 Weekly call");
  archive.trash(recording, Trash::system());

  EXPECT_FALSE(std::filesystem::exists(recording.dir));
  // The month folder stays even though its only recording has left.
  EXPECT_TRUE(std::filesystem::is_directory(root / "2025/03"));
  // The freedesktop.org layout: the item lies in files, and a .trashinfo of the same name in info
  // records where it came from, which putting it back depends on.
  const auto trash = test::TrashHome::trash();
  EXPECT_EQ(Archive::readManifest(trash / "files/2025-03-03_0905 Weekly call"), recording.manifest);
  EXPECT_TRUE(std::filesystem::exists(trash / "info/2025-03-03_0905 Weekly call.trashinfo"));
}

// What the Trash holds is told by where each item came from: a folder put
// back is no longer there, and one from elsewhere is never counted in.
TEST(TrashTest, TheSystemTrashTellsWhatItHoldsFromAFolder) {
  test::TempDir root;
  test::TempDir elsewhere;
  const Archive archive(root.path(), "UTC");
  // A .trashinfo file stores the path percent-encoded, so the spaces and the literal percent sign
  // must be decoded for originalPath to match below.
  const auto kept = recordingIn(root, "2025-03-03_0905 Weekly call 100%");
  const auto putBack = recordingIn(root, "2025-03-04_0905");
  const auto other = recordingIn(elsewhere, "2025-03-05_0905");
  for (const auto* recording : {&kept, &putBack, &other}) archive.trash(*recording, Trash::system());
  test::TrashHome::putBack(putBack.dir);

  const auto items = Trash::system().itemsFrom(root.path());
  ASSERT_TRUE(items);
  // Three went in, one was put back and one came from another root, which leaves one.
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ(items->front().originalPath, kept.dir);
  EXPECT_EQ(Archive::readManifest(items->front().path), kept.manifest);
  // The folder asked about need not be the direct parent: this recording lay two levels below it,
  // in 03.
  EXPECT_EQ(Trash::system().itemsFrom(elsewhere / "2025")->size(), 1u);
  EXPECT_FALSE(Trash([](const std::filesystem::path&) {}).itemsFrom(root.path()));
}

TEST(TrashTest, TheSystemTrashReportsAMissingFolder) {
  test::TempDir root;
  const Archive archive(root.path(), "UTC");
  auto recording = recordingIn(root, "2025-03-03_0905");
  recording.dir = root / "2025/03/gone";
  EXPECT_EQ(trashFailure(archive, recording, Trash::system()), ArchiveError::fileSystem("trash", ENOENT));
}

// A folder named after the longest title the archive allows, in a script of
// three bytes a character, and the manifest set aside in it for a lost
// conflict, can both be made and go to the Trash.
TEST(TrashTest, NamesMadeForTheLongestTitlesFitTheFileSystemAndTheTrash) {
  test::TempDir root;
  const Archive archive(root.path(), "UTC");
  const auto id = std::string(32, 'c');
  const auto manifest = recordingManifest(id, at("2025-03-03T09:05:00Z"));
  std::string title;
  for (int i = 0; i < 80; ++i) title += "\u8a9e";
  const auto folder =
      archive.nameFolder(putRecording(root, "2025/03/2025-03-03_0905", manifest), title, std::nullopt);
  // The 80 characters would take 240 bytes, so the title is cut to 66, or 198 bytes. With the 15
  // bytes of date and time and one space that makes 214, and the 10 bytes of ".trashinfo" still
  // fit within 255.
  EXPECT_EQ(folder.filename().string().size(), 214u);

  const auto setAside = folder / ArchiveLayout::setAsideManifestName(folder.filename().string(), id);
  test::writeFile(setAside, manifest.encoded());
  ASSERT_TRUE(std::filesystem::exists(setAside));
  // Moves a single file rather than a folder, and goes first because the file lies inside the
  // folder trashed next.
  Trash::system().move(setAside);
  EXPECT_FALSE(std::filesystem::exists(setAside));
  archive.trash(LocalRecording{folder, manifest, false}, Trash::system());
  EXPECT_FALSE(std::filesystem::exists(folder));
}

// Prints how each move ended and what is left.
void trashThroughTheDamagedLibrary() {
  test::TempDir root;
  const Archive archive(root.path(), "UTC");
  const auto recording = recordingIn(root, "2025-03-03_0905");
  const std::vector<std::pair<std::string, std::function<void()>>> moves{
      {"the Trash's own move", [&] { Trash::system().move(recording.dir); }},
      {"the archive's move", [&] { archive.trash(recording, Trash::system()); }},
  };
  // Each failure is caught inside the loop, so the second move is tried on the same folder after
  // the first has failed.
  for (const auto& [name, move] : moves) {
    try {
      move();
      fmt::print(stderr, "{} succeeded\n", name);
    } catch (const Error& error) {
      fmt::print(stderr, "{}: {}\n", name, error.description());
    }
  }
  fmt::print(stderr, "manifest kept: {}\n", std::filesystem::exists(recording.dir / Manifest::fileName));
}

// Without a working GIO nothing leaves the archive, at each try; the cause
// names the library.
TEST(TrashTest, ADamagedGioKeepsEveryFolderWhereItIs) {
  const test::DamagedLibrariesFirst damaged;
  // The expected text is a pattern, hence the escaped dots. Only the direct move names the
  // library; through the archive the error carries no code and shrinks to "trash failed".
  damaged.expectInNewProcess(trashThroughTheDamagedLibrary,
                             "the Trash's own move: cannot load libgio-2\\.0\\.so\\.0\n"
                             "the archive's move: trash failed\n"
                             "manifest kept: true\n");
}

} // namespace
} // namespace velmora

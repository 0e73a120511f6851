/*
 * Runs an archive against real temporary folders and checks where recordings end up, comparing
 * exact paths and whole folder listings. Creating a folder stages it as `.<id>.new` inside the
 * month folder, lets a callback fill it, checks the manifest and then renames it to the start
 * minute, with a counter if that minute is taken. Tests reach the awkward cases by swapping the
 * archive's listing and exclusive-rename functions, or by planting leftovers before the call.
 * Later tests cover moving and retitling folders, settling what killed runs left, file digests,
 * and a volume that refuses some characters in names.
 */
#include "core/archive/Archive.h"
#include "core/archive/ArchiveError.h"
#include "core/archive/Sha256File.h"

#include "ArchiveTestSupport.h"
#include "support/ChangeTracer.h"
#include "support/ExFatFileSystem.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace velmora {
namespace {

using test::at;
using test::entryNames;
using test::putRecording;
using test::readFile;
using test::recordingManifest;
using test::writeFile;

// Falls inside a minute on purpose: folder names carry only the minute, so 09:05:30 in UTC gives
// the identity `2025-03-03_0905`, which most expected paths below are built on.
const Timestamp start = at("2025-03-03T09:05:30Z");

// Hands the caught error back as a value, so a test can compare it whole or look into it. An
// exception of another type passes through and fails the test. If the body throws nothing, the
// failure is recorded and a dummy error is returned, because a helper with a return value cannot
// use the fatal assertions.
template <typename Body> ArchiveError archiveFailure(Body body) {
  try {
    body();
  } catch (const ArchiveError& error) {
    return error;
  }
  ADD_FAILURE() << "no ArchiveError was thrown";
  return ArchiveError::io("nothing");
}

// Each test gets its own fixture object, so a function swapped into `archive.fileSystem` lasts for
// that test alone and needs no restoring.
class ArchivePlacingTest : public ::testing::Test {
protected:
  std::filesystem::path month() const { return root / "2025/03"; }
  // Plants a recording under a leaf name the test picks, without going through the archive's own
  // choice of name. Leaf and start time are independent, so a test can set up names the archive
  // would not choose itself.
  std::filesystem::path put(const std::string& leaf, const std::string& id, Timestamp startAt = start) {
    return putRecording(root, "2025/03/" + leaf, recordingManifest(id, startAt));
  }
  // Placing must not rely on the listing: another writer may add a folder
  // right after it was taken.
  void hideEntriesFromListing() {
    // With an empty listing the archive takes the bare identity to be free, and learns that it is
    // taken only when the rename is refused. That is the path these tests want to force.
    archive.fileSystem.names = [](const std::filesystem::path&) { return std::vector<std::string>{}; };
  }
  void withoutExclusiveRename(std::int32_t answer = EINVAL) {
    archive.fileSystem.renameExclusive = [answer](const std::filesystem::path&,
                                                  const std::filesystem::path&) { return answer; };
  }

  // Must stay above `archive`: members are initialised in declaration order and the archive's
  // initialiser reads this path. Destruction runs the other way, so the archive goes before its
  // folder.
  test::TempDir root;
  Archive archive{root.path(), "UTC"};
};

TEST_F(ArchivePlacingTest, RecordingsOfOneMinuteGetCountersAndNoStagingStays) {
  const auto first = archive.createFolder(recordingManifest("rec1", start));
  // Both recordings start in the same minute. The first gets no counter and the second gets `-2`,
  // so there is no `-1`.
  const auto second = archive.createFolder(recordingManifest("rec2", start));
  EXPECT_EQ(first, month() / "2025-03-03_0905");
  EXPECT_EQ(second, month() / "2025-03-03_0905-2");
  EXPECT_EQ(Archive::readManifest(second), recordingManifest("rec2", start));
  EXPECT_EQ(readFile(second / Manifest::fileName), recordingManifest("rec2", start).encoded());
  // The listing includes names that start with a dot, so an exact match also proves that
  // `.rec1.new` and `.rec2.new` are gone.
  EXPECT_EQ(entryNames(month()), (std::set<std::string>{"2025-03-03_0905", "2025-03-03_0905-2"}));
}

TEST_F(ArchivePlacingTest, CreateFolderSkipsAnIdentityTakenByAnyFolderName) {
  // The bare name `2025-03-03_0905` is free here, yet the title suffix does not release the
  // identity: the minute counts as taken and the new recording must get `-2`.
  put("2025-03-03_0905 Weekly call", "other");
  EXPECT_EQ(archive.createFolder(recordingManifest("rec1", start)), month() / "2025-03-03_0905-2");
}

TEST_F(ArchivePlacingTest, PlacingNeverReplacesAFolderThatAppearedAfterTheListing) {
  std::filesystem::create_directories(month() / "2025-03-03_0905"); // empty: a plain rename would replace it
  hideEntriesFromListing();
  // The bare identity is tried first, the rename refuses it, and the next counter is used. The
  // emptiness check then shows that nothing was moved into the folder that was already there.
  EXPECT_EQ(archive.createFolder(recordingManifest("rec1", start)), month() / "2025-03-03_0905-2");
  EXPECT_TRUE(std::filesystem::is_empty(month() / "2025-03-03_0905"));
}

// Writes the manifest last, since a staging folder without one counts as an unfinished attempt.
// The ID inside is fixed, so it fits only calls that create `rec1`; any other ID would be rejected
// as a manifest of another recording.
void fillRecording(const std::filesystem::path& staging) {
  writeFile(staging / "audio.ogg", "audio");
  writeFile(staging / "transcript.md", "text");
  Archive::writeManifest(recordingManifest("rec1", start), staging);
}

TEST_F(ArchivePlacingTest, WithoutExclusiveRenameAFolderIsPlacedWithoutReplacingAny) {
  std::filesystem::create_directories(month() / "2025-03-03_0905");
  withoutExclusiveRename();
  // Here the listing still works, so `-2` is chosen before any rename is tried. The case where the
  // listing misses a folder follows further down.
  const auto placed = archive.createFolder("rec1", start, fillRecording);
  EXPECT_EQ(placed, month() / "2025-03-03_0905-2");
  EXPECT_EQ(entryNames(placed), (std::set<std::string>{".manifest.json", "audio.ogg", "transcript.md"}));
  EXPECT_EQ(entryNames(month()), (std::set<std::string>{"2025-03-03_0905", "2025-03-03_0905-2"}));

  // The fallback also goes past a folder it did not see listed.
  hideEntriesFromListing();
  // Both `2025-03-03_0905` and `-2` exist by now but neither is listed, so the fallback has to run
  // into each of them before it settles on `-3`.
  EXPECT_EQ(archive.createFolder(recordingManifest("rec2", start)), month() / "2025-03-03_0905-3");
}

// Where the volume renames nothing exclusively (FUSE's exFAT), a kill
// before any change of the placing leaves the recording whole in one
// place, which the next sync's clean-up keeps or places; never its audio in
// a folder without a manifest and its manifest in another.
TEST_F(ArchivePlacingTest, WithoutExclusiveRenameAKilledPlacingNeverSplitsTheRecording) {
  // Builds its own archive inside the traced run, with exclusive rename switched off. The folder
  // is a parameter so that each run starts from nothing and goes through the same sequence of
  // changes.
  const auto placeIn = [](const std::filesystem::path& folder) {
    Archive placing(folder, "UTC");
    placing.fileSystem.renameExclusive = [](const std::filesystem::path&, const std::filesystem::path&) {
      return EINVAL;
    };
    placing.createFolder("rec1", start, fillRecording);
    return 0;
  };
  const auto log = root.path() / "placing.log";
  // A first run without a kill counts the changes one placing makes. That count bounds the loop,
  // so a change added to the placing later is covered without touching the test.
  const auto whole =
      test::ChangeTracer(log).run([&] { return placeIn(root.path() / "whole"); }, std::nullopt);
  if (!whole.traced) GTEST_SKIP() << "the machine refuses to trace: no kill falls before a given change";
  for (int step = 1; step <= whole.steps; ++step) {
    SCOPED_TRACE("killed before step " + std::to_string(step));
    // A folder of its own for each step keeps the leftovers of one killed run from altering the
    // next. Sharing one would also shift the step numbers, as a leftover leads the placing down
    // another path.
    const auto folder = root.path() / std::to_string(step);
    test::ChangeTracer(log).run([&] { return placeIn(folder); }, test::ChangeTracer::KillPlan{.count = step});
    const Archive next(folder, "UTC");
    // Does what the next run would do after the kill: the clean-up comes first and the scan looks
    // at its result. Scanning before it would miss a complete recording still waiting in its
    // staging folder.
    next.clearStagingLeftovers(false);
    const auto scan = next.scan();
    EXPECT_TRUE(scan.broken.empty()) << "a folder without its manifest";
    const auto placed = scan.recordings.find("rec1");
    // An early kill may fall before the manifest was written, and then the recording is rightly
    // absent. What must not happen is a recording that is found but lacks one of its three files.
    if (placed != scan.recordings.end()) {
      EXPECT_EQ(entryNames(placed->second.dir),
                (std::set<std::string>{".manifest.json", "audio.ogg", "transcript.md"}));
    }
    const auto month = folder / "2025/03";
    // The month folder is itself created by the placing, so after the earliest kills it may not
    // exist.
    if (std::filesystem::exists(month)) {
      EXPECT_LE(entryNames(month).size(), 1u) << "the recording in two folders";
    }
  }
}

TEST_F(ArchivePlacingTest, FailedFillingLeavesNothingBehind) {
  // Deliberately not an `ArchiveError`: the test shows that an exception from the callback reaches
  // the caller with its type intact, after the half-filled staging folder has been removed.
  struct FillingFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
  };
  EXPECT_THROW(archive.createFolder("rec1", start,
                                    [](const std::filesystem::path& staging) {
                                      writeFile(staging / "audio.ogg", "partial");
                                      throw FillingFailed("disk gone");
                                    }),
               FillingFailed);
  // A callback that returns normally is not enough. The manifest is checked after filling, first
  // for being there and then, in the next case, for carrying the ID the folder was asked for.
  EXPECT_EQ(archiveFailure([&] { archive.createFolder("rec1", start, [](const std::filesystem::path&) {}); }),
            ArchiveError::missingManifest());
  EXPECT_EQ(archiveFailure([&] {
              archive.createFolder("rec1", start, [](const std::filesystem::path& staging) {
                Archive::writeManifest(recordingManifest("rec2", start), staging);
              });
            }),
            ArchiveError::io("the manifest belongs to another recording"));
  EXPECT_TRUE(entryNames(month()).empty());
}

// A staging folder left by an interrupted attempt must not make every later
// attempt of that recording fail, and must never cost a complete recording.
TEST_F(ArchivePlacingTest, AStagingFolderLeftBehindGivesWayUnlessItMayHoldARecording) {
  auto leftoverComplete = recordingManifest("rec1", start);
  // The name differs from what the caller would write, so the test can tell whether the leftover's
  // manifest or the caller's ended up in the archive.
  leftoverComplete.name = "from the interrupted run";
  auto leftoverNewer = recordingManifest("rec1", start);
  leftoverNewer.schemaVersion = 3;
  // The three outcomes: `created` discards the leftover and fills anew, `leftoverPlaced` keeps it
  // and skips the callback, `refused` fails and leaves it untouched.
  enum class Ending { created, leftoverPlaced, refused };
  const struct {
    const char* what;
    std::optional<std::string> manifest;
    Ending ending;
    // The full content of the month folder afterwards. For a refusal that is the staging folder
    // alone, still under its dotted name.
    std::set<std::string> folders;
  } cases[] = {
      {"no manifest", std::nullopt, Ending::created, {"2025-03-03_0905"}},
      {"unparsable manifest", "{\"id\": \"rec1\"", Ending::created, {"2025-03-03_0905"}},
      {"complete recording", leftoverComplete.encoded(), Ending::leftoverPlaced, {"2025-03-03_0905"}},
      {"manifest of another schema", leftoverNewer.encoded(), Ending::refused, {".rec1.new"}},
      {"manifest of another recording",
       recordingManifest("rec2", start).encoded(),
       Ending::refused,
       {".rec1.new"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir other;
    const Archive fresh(other.path(), "UTC");
    const auto month = other / "2025/03";
    // Each case has audio in the leftover, so its fate can be followed: gone after `created`,
    // moved along after `leftoverPlaced`, still in place after `refused`.
    writeFile(month / ".rec1.new/audio.ogg", "audio of the earlier attempt");
    if (c.manifest) writeFile(month / ".rec1.new" / Manifest::fileName, *c.manifest);

    const auto manifest = recordingManifest("rec1", start);
    bool filled = false;
    const auto fill = [&](const std::filesystem::path& staging) {
      filled = true;
      Archive::writeManifest(manifest, staging);
    };
    switch (c.ending) {
    case Ending::created: {
      const auto placed = fresh.createFolder("rec1", start, fill);
      // Only the manifest may be there. If the old staging folder were reused without emptying it,
      // `audio.ogg` of the earlier attempt would show up in the new recording.
      EXPECT_EQ(entryNames(placed), std::set<std::string>{".manifest.json"});
      EXPECT_EQ(Archive::readManifest(placed), manifest);
      break;
    }
    case Ending::leftoverPlaced: {
      // The recording is in the archive: this attempt succeeded.
      const auto placed = fresh.createFolder("rec1", start, fill);
      EXPECT_FALSE(filled);
      EXPECT_EQ(placed, month / "2025-03-03_0905");
      EXPECT_EQ(Archive::readManifest(placed), leftoverComplete);
      EXPECT_EQ(readFile(placed / "audio.ogg"), "audio of the earlier attempt");
      break;
    }
    case Ending::refused:
      // A leftover that may hold someone's recording is not cleared, so creating the staging
      // folder under the same name fails with EEXIST. The caller sees that error instead of losing
      // the earlier audio.
      EXPECT_EQ(archiveFailure([&] { fresh.createFolder(manifest); }),
                ArchiveError::fileSystem("mkdir", EEXIST));
      EXPECT_EQ(readFile(month / ".rec1.new/audio.ogg"), "audio of the earlier attempt");
      break;
    }
    EXPECT_EQ(entryNames(month), c.folders);
  }
}

// The overload that takes a manifest has one ready to write, yet it must not overwrite the
// leftover's. The caller gets back a folder whose manifest differs from the one it passed in.
TEST_F(ArchivePlacingTest, ACompleteLeftoverIsPlacedForTheManifestFormToo) {
  auto leftover = recordingManifest("rec1", start);
  leftover.name = "from the interrupted run";
  writeFile(month() / ".rec1.new" / Manifest::fileName, leftover.encoded());
  const auto placed = archive.createFolder(recordingManifest("rec1", start));
  EXPECT_EQ(placed, month() / "2025-03-03_0905");
  EXPECT_EQ(Archive::readManifest(placed), leftover);
}

// A folder that follows its title is named after the manifest it ends up
// holding (a leftover's own, not the caller's); a title that cleans to
// nothing leaves it its bare identity.
TEST_F(ArchivePlacingTest, AFolderThatFollowsItsTitleIsPlacedUnderIt) {
  const auto titled = [&](const std::string& id, const std::string& title) {
    auto manifest = recordingManifest(id, start);
    manifest.setTitle(title, start);
    return manifest;
  };
  // The returned callback outlives this call, so it copies `id` and `title`; capturing them by
  // reference would leave it with dangling parameters. `titled` belongs to the test body and can
  // stay a reference.
  const auto filling = [&](const std::string& id, const std::string& title) {
    return [&, id, title](const std::filesystem::path& staging) {
      Archive::writeManifest(titled(id, title), staging);
    };
  };
  // The final `true` asks for the title in the folder name. `Weekly: call` loses its colon and
  // becomes `Weekly call`, while ` / ` in the next call leaves nothing to append.
  EXPECT_EQ(archive.createFolder("rec1", start, filling("rec1", "Weekly: call"), true),
            month() / "2025-03-03_0905 Weekly call");
  EXPECT_EQ(archive.createFolder("rec2", start, filling("rec2", " / "), true), month() / "2025-03-03_0905-2");

  writeFile(month() / ".rec3.new" / Manifest::fileName, titled("rec3", "From the interrupted run").encoded());
  // The leftover is complete, so the callback must not run and reports a failure if it does. The
  // title in the expected name can therefore come only from the leftover's manifest.
  const auto placed = archive.createFolder(
      "rec3", start, [](const std::filesystem::path&) { ADD_FAILURE() << "filled again"; }, true);
  EXPECT_EQ(placed, month() / "2025-03-03_0905-3 From the interrupted run");

  // And one that the clearing of what killed runs left places.
  writeFile(month() / ".rec4.new" / Manifest::fileName, titled("rec4", "Left by a kill").encoded());
  // No `createFolder` call is involved for `rec4`: the clearing itself picks the next free
  // counter, `-4`, and adds the title.
  archive.clearStagingLeftovers(true);
  EXPECT_EQ(archive.scan().recordings.at("rec4").dir, month() / "2025-03-03_0905-4 Left by a kill");
}

// An import and a sync of the same recording may stage it at once: the
// folder the first is filling is no leftover to the second.
TEST_F(ArchivePlacingTest, AStagingFolderAWriterIsFillingIsNeverCleared) {
  const auto manifest = recordingManifest("rec1", start);
  std::optional<ArchiveError> secondFailure;
  // The second attempt runs inside the first one's callback, on the same thread. It therefore has
  // to fail at once: waiting for the first writer to finish would block for good.
  const auto placed = archive.createFolder("rec1", start, [&](const std::filesystem::path& staging) {
    writeFile(staging / "audio.ogg", "audio being written");
    // Another Archive value of the same folder, as another job would make.
    const Archive second(root.path().string() + "/", "UTC");
    secondFailure = archiveFailure([&] { second.createFolder(manifest); });
    writeFile(staging / "audio.ogg", "audio being written, finished");
    Archive::writeManifest(manifest, staging);
  });
  EXPECT_EQ(secondFailure, ArchiveError::fileSystem("mkdir", EEXIST));
  EXPECT_EQ(readFile(placed / "audio.ogg"), "audio being written, finished");
  EXPECT_EQ(entryNames(month()), std::set<std::string>{"2025-03-03_0905"});
  // Once the first writer is done, the recording can be staged again.
  EXPECT_NO_THROW(archive.createFolder(recordingManifest("rec1", start)));
}

TEST_F(ArchivePlacingTest, AnIdThatCannotNameAFolderIsRefused) {
  // The ID becomes part of the staging folder's name. An empty one would give `..new`, and the
  // other two contain separators, so they would lead into other folders. The empty root afterwards
  // shows the refusal comes before anything is created, even the month folder.
  for (const std::string id : {"", "../../escape", "a/b"})
    EXPECT_EQ(archiveFailure([&] { archive.createFolder(recordingManifest(id, start)); }),
              ArchiveError::io("the recording ID cannot name a folder"))
        << id;
  EXPECT_TRUE(entryNames(root.path()).empty());
}

TEST_F(ArchivePlacingTest, EnsureFolderCreatesReturnsOrMovesTheRecordingsFolder) {
  // The folder comes back without a manifest; the caller writes it, as the test does next. From
  // then on the manifest ties the folder to `rec1`, and even a call that passes no known folder
  // returns this one and not `-2`.
  const auto made = archive.ensureFolder("rec1", start, std::nullopt);
  EXPECT_EQ(made, month() / "2025-03-03_0905");
  EXPECT_TRUE(std::filesystem::is_directory(made));
  Archive::writeManifest(recordingManifest("rec1", start), made);
  EXPECT_EQ(archive.ensureFolder("rec1", start, made), made);
  EXPECT_EQ(archive.ensureFolder("rec1", start, std::nullopt), made);

  // Start an hour later: the folder moves, title suffix and all.
  const auto named = archive.nameFolder(made, "Weekly call", std::nullopt);
  // Has to exist before the move, since it is there to catch the message the move logs.
  test::LogCapture log;
  const auto moved = archive.ensureFolder("rec1", at("2025-03-03T10:05:00Z"), named);
  EXPECT_EQ(moved, month() / "2025-03-03_1005 Weekly call");
  EXPECT_TRUE(log.contains("rec1: folder moved to match the start time"));
  EXPECT_FALSE(std::filesystem::exists(named));

  // Into another month; the old month folder stays, empty.
  const auto april = archive.ensureFolder("rec1", at("2025-04-01T08:00:00Z"), moved);
  EXPECT_EQ(april, root / "2025/04/2025-04-01_0800 Weekly call");
  EXPECT_TRUE(std::filesystem::is_directory(month()));
  EXPECT_TRUE(entryNames(month()).empty());
}

// The counter is not permanent. While `rec1` holds the minute, `rec2` stays at `2025-03-03_0905-2
// Call`; once that folder is gone, the same call drops the counter and keeps the title.
TEST_F(ArchivePlacingTest, EnsureFolderMovesASecondRecordingUpWhenTheFirstIsGone) {
  const auto first = archive.createFolder(recordingManifest("rec1", start));
  const auto second = archive.nameFolder(archive.createFolder(recordingManifest("rec2", start)), "Call", {});
  EXPECT_EQ(archive.ensureFolder("rec2", start, second), second);
  std::filesystem::remove_all(first);
  EXPECT_EQ(archive.ensureFolder("rec2", start, second), month() / "2025-03-03_0905 Call");
}

TEST_F(ArchivePlacingTest, EnsureFolderWithoutExclusiveRenameStillRefusesATakenTarget) {
  const auto first = archive.createFolder(recordingManifest("rec1", start));
  const auto second = archive.createFolder(recordingManifest("rec2", start));
  std::filesystem::remove_all(first);
  // Left empty on purpose: a plain rename would silently replace an empty folder, so only an
  // explicit check of the target can make the fallback refuse it.
  std::filesystem::create_directories(first); // arrives after the choice was made
  withoutExclusiveRename(ENOTSUP);
  // The empty folder is taken as the target exists; the next choice (with the
  // listing hidden) keeps the recording where it is.
  archive.fileSystem.names = [calls = 0](const std::filesystem::path& folder) mutable {
    // The count lives in the closure, hence `mutable`. Listing one is empty, so `2025-03-03_0905`
    // looks free and the move is refused; listing two is real, so `-2` is kept. The scenario
    // relies on one listing per choice of name.
    return ++calls == 1 ? std::vector<std::string>{} : Archive::FileSystem::live().names(folder);
  };
  EXPECT_EQ(archive.ensureFolder("rec2", start, second), second);
  EXPECT_TRUE(std::filesystem::is_empty(first));
}

// Without a readable manifest nothing says the folder belongs to another recording, so `rec1` gets
// it instead of a counter. The old title stays in the name, and `folder` and `ensureFolder` have
// to agree on the answer.
TEST_F(ArchivePlacingTest, ARecordingTakesOverAFolderWithAMissingOrUnparsableManifest) {
  for (const auto& manifest : {std::optional<std::string>(), std::optional<std::string>("{")}) {
    test::TempDir other;
    const Archive fresh(other.path(), "UTC");
    const auto broken = other / "2025/03/2025-03-03_0905 Old title";
    std::filesystem::create_directories(broken);
    if (manifest) writeFile(broken / Manifest::fileName, *manifest);
    EXPECT_EQ(fresh.folder("rec1", start, std::nullopt), broken);
    EXPECT_EQ(fresh.ensureFolder("rec1", start, std::nullopt), broken);
    EXPECT_EQ(entryNames(other / "2025/03"), (std::set<std::string>{"2025-03-03_0905 Old title"}));
  }
}

// A manifest of another schema (written by a newer version elsewhere) or one
// the system refuses to read may belong to another recording: its folder is
// never taken over.
TEST_F(ArchivePlacingTest, ARecordingNeverTakesOverAFolderThatMayBelongToAnother) {
  auto newer = recordingManifest("someone-else", start);
  newer.schemaVersion = 3;
  const auto newerFolder = putRecording(root, "2025/03/2025-03-03_0905", newer);
  EXPECT_EQ(archive.folder("rec1", start, std::nullopt), month() / "2025-03-03_0905-2");

  const auto refused = month() / "2025-03-03_0905-2";
  std::filesystem::create_directories(refused / Manifest::fileName); // reading it fails with EISDIR
  // Two folders are passed over for different reasons: the first has a manifest of another schema,
  // the second one that cannot be read. The checks after it confirm that both were left as they
  // were.
  EXPECT_EQ(archive.ensureFolder("rec1", start, std::nullopt), month() / "2025-03-03_0905-3");
  EXPECT_EQ(readFile(newerFolder / Manifest::fileName), newer.encoded());
  EXPECT_TRUE(std::filesystem::is_empty(refused / Manifest::fileName));
}

TEST_F(ArchivePlacingTest, NameFolderFollowsTheTitleUnlessTheUserRenamedTheFolder) {
  const struct {
    const char* leaf;
    const char* title;
    // The title the folder was last named after, if any. A suffix that matches it is the archive's
    // own and may be replaced; `My notes` against `Weekly call` does not match, so the user chose
    // it and it stays.
    std::optional<std::string> written;
    // The expected leaf. `Meeting` stays because it does not start with an identity, `...` cleans
    // to nothing and leaves the bare identity, and the last row changes only the case of a letter.
    const char* after;
  } cases[] = {
      {"2025-03-03_0905", "Weekly: call / notes", std::nullopt, "2025-03-03_0905 Weekly call notes"},
      {"2025-03-03_0905 My notes", "Other title", "Weekly call", "2025-03-03_0905 My notes"},
      {"2025-03-03_0905 My notes", "Other title", std::nullopt, "2025-03-03_0905 My notes"},
      {"2025-03-03_0905 Old", "New", "Old", "2025-03-03_0905 New"},
      {"2025-03-03_0905 Weekly call", "...", "Weekly call", "2025-03-03_0905"},
      {"2025-03-03_0905-2", "Call", std::nullopt, "2025-03-03_0905-2 Call"},
      {"2025-03-03_0905 Same", "Same", std::nullopt, "2025-03-03_0905 Same"},
      {"Meeting", "Weekly", std::nullopt, "Meeting"},
      {"2025-03-03_0905 Weekly", "weekly", "Weekly", "2025-03-03_0905 weekly"},
  };
  for (const auto& c : cases) {
    test::TempDir other;
    const Archive fresh(other.path(), "UTC");
    const auto folder =
        putRecording(other, std::string("2025/03/") + c.leaf, recordingManifest("rec1", start));
    const auto renamed = fresh.nameFolder(folder, c.title, c.written);
    EXPECT_EQ(renamed, other / "2025/03" / c.after) << c.leaf << " / " << c.title;
    // The returned path is only a value; the listing shows the name the folder really has on disk,
    // and that no second folder was left beside it.
    EXPECT_EQ(entryNames(other / "2025/03"), std::set<std::string>{c.after}) << c.leaf << " / " << c.title;
  }
}

TEST_F(ArchivePlacingTest, NameFolderRefusesANameTakenByAnotherFolder) {
  const auto folder = put("2025-03-03_0905", "rec1");
  put("2025-03-03_0905 Call", "rec2");
  // A taken title name is an error here: no counter is added to get around it, and the folder
  // keeps its old name so the recording can still be found.
  EXPECT_EQ(archiveFailure([&] { archive.nameFolder(folder, "Call", std::nullopt); }),
            ArchiveError::io("rename failed: the new folder name is taken"));
  EXPECT_TRUE(std::filesystem::exists(folder));
}

// 80 characters of a three-byte script after the identity would pass the
// 255-byte limit of a folder name.
TEST_F(ArchivePlacingTest, NameFolderFitsLongTitlesOfAnyScript) {
  std::string title;
  // Three bytes each in UTF-8, so 240 bytes of title. With the 18 bytes of `2025-03-03_0905-12`
  // and a space that makes 259, over the limit, although the title has only 80 characters.
  for (int i = 0; i < 80; ++i) title += "\u4F1A";
  const auto folder = put("2025-03-03_0905-12", "rec1");
  const auto named = archive.nameFolder(folder, title, std::nullopt);
  // Rules out passing by giving up: the folder must really be renamed, with a shortened title.
  EXPECT_NE(named, folder);
  EXPECT_TRUE(std::filesystem::is_directory(named));
  EXPECT_LT(named.filename().string().size(), 255u);
}

TEST_F(ArchivePlacingTest, StagingFoldersAreFoundByRecordingId) {
  std::filesystem::create_directories(month() / ".rec42.new");
  // The same ID is staged in two months, but the map has room for one path per ID. The later month
  // is the one expected.
  std::filesystem::create_directories(root / "2025/04/.rec42.new");
  // Has the dot and the `.new` ending but no ID between them, so it must not show up under an
  // empty key.
  std::filesystem::create_directories(root / "2025/04/..new");
  writeFile(month() / ".DS_Store", "x");
  put("2025-03-03_0905", "rec1");
  // Only direct children of a month folder count. This one lies inside a recording and the next
  // one directly under the year, so both are ignored.
  std::filesystem::create_directories(month() / "2025-03-03_0905/.inner.new");
  std::filesystem::create_directories(root / "2025/.year.new");
  EXPECT_EQ(archive.stagingFolders(),
            (std::map<std::string, std::filesystem::path>{{"rec42", root / "2025/04/.rec42.new"}}));
}

TEST_F(ArchivePlacingTest, StagingFoldersAKilledRunLeftAreSettled) {
  // Without a manifest: an unfinished attempt.
  writeFile(month() / ".rec1.new/audio.ogg.part", "half");
  // Complete: placed as the recording it holds.
  writeFile(month() / ".rec2.new/audio.ogg", "audio");
  Archive::writeManifest(recordingManifest("rec2", start), month() / ".rec2.new");
  // Complete, but the recording is in the archive already: never a second folder of it.
  put("2025-03-03_0905", "rec3");
  Archive::writeManifest(recordingManifest("rec3", start), month() / ".rec3.new");
  // Holding another recording: left.
  Archive::writeManifest(recordingManifest("rec9", start), month() / ".rec4.new");
  // A recording begun here that never got its folder: it has no audio yet.
  auto begun = Manifest::forNewRecording("local-6", "", start, 0, start);
  begun.origin = std::string(Manifest::localOrigin);
  Archive::writeManifest(begun, month() / ".local-6.new");

  std::set<std::string> inUse;
  // The clean-up runs while `rec5` is being filled, so one call has to settle the abandoned
  // folders and leave the active one alone. The listing is taken right there, before `.rec5.new`
  // is renamed.
  archive.createFolder("rec5", start, [&](const std::filesystem::path& staging) {
    archive.clearStagingLeftovers();
    inUse = entryNames(month());
    Archive::writeManifest(recordingManifest("rec5", start), staging);
  });
  // `rec3` keeps the bare identity and `rec2` is placed as `-2`. The staging folders of `rec1`,
  // `rec3` and `local-6` are gone, `.rec4.new` stays because its manifest names `rec9`, and
  // `.rec5.new` is in use.
  EXPECT_EQ(inUse, (std::set<std::string>{"2025-03-03_0905", "2025-03-03_0905-2", ".rec4.new", ".rec5.new"}));
  EXPECT_EQ(readFile(month() / "2025-03-03_0905-2/audio.ogg"), "audio");
  EXPECT_EQ(Archive::readManifest(month() / "2025-03-03_0905-2").id, "rec2");
  // These are `rec2`, `rec3` and `rec5`. The manifest of `rec9` is not counted, as it still sits
  // in a staging folder.
  EXPECT_EQ(archive.scan().recordings.size(), 3u);
}

TEST_F(ArchivePlacingTest, WriteManifestWritesThePrettyFormAndReportsFailures) {
  const auto manifest = recordingManifest("rec1", start);
  // The target folder does not exist yet; writing the manifest creates it. Other tests rely on
  // this when they plant staging folders with a single call.
  Archive::writeManifest(manifest, root / "folder");
  EXPECT_EQ(readFile(root / "folder" / Manifest::fileName), manifest.encoded());
  EXPECT_EQ(manifest.encoded().back(), '\n');

  // A regular file stands where a folder is needed, so the write cannot succeed. The failure must
  // name the operation and not just say that something went wrong.
  writeFile(root / "file", "x");
  const auto failure = archiveFailure([&] { Archive::writeManifest(manifest, root / "file"); });
  // Fatal, because the next line dereferences the file system error, which is meaningful only for
  // this kind.
  ASSERT_EQ(failure.kind(), ArchiveError::Kind::fileSystem);
  EXPECT_EQ(failure.fileSystemError()->operation(), "write");
}

TEST(Sha256FileTest, DigestsFilesOfAnySize) {
  test::TempDir dir;
  writeFile(dir / "empty", "");
  writeFile(dir / "abc", "abc");
  // Far more than one 64-byte SHA-256 block, so the digest depends on carrying state correctly
  // across blocks; the other two inputs fit in the final padded block.
  writeFile(dir / "million", std::string(1000000, 'a'));
  EXPECT_EQ(sha256File(dir / "empty"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256File(dir / "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256File(dir / "million"), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  EXPECT_EQ(archiveFailure([&] { sha256File(dir / "missing"); }), ArchiveError::fileSystem("open", ENOENT));
}

// An archive on a volume that refuses some characters in names, as memory
// cards and disks shared with Windows do.
class ArchiveOnExFatTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Skipping in `SetUp` keeps the test body from running on a machine that cannot provide the
    // volume. The members are already constructed by then, the archive included.
    if (volume.skipReason()) GTEST_SKIP() << *volume.skipReason();
  }
  std::filesystem::path month() const { return volume / "2025/03"; }
  // A new recording's folder placed under the suffix its title wants.
  std::filesystem::path placeTitled(const std::string& id, std::string_view title) {
    auto manifest = recordingManifest(id, start);
    manifest.setTitle(title, start);
    return archive.createFolder(
        id, start, [&](const std::filesystem::path& staging) { Archive::writeManifest(manifest, staging); },
        true);
  }

  // Declared before the archive for the same reason as the temporary folder above: the archive's
  // initialiser asks it for its root.
  test::ExFatFileSystem volume;
  Archive archive{volume.root(), "UTC"};
};

TEST_F(ArchiveOnExFatTest, AFolderTakesTheNameTheVolumeTakesWhereItRefusesTheTitle) {
  // Refused characters are dropped, not replaced by spaces, so `x*y` becomes `xy`. The gaps left
  // around `|` and the backslash shrink to one space.
  const auto placed = placeTitled("rec1", "Plan? \"A\" <draft> | x*y \\ z");
  EXPECT_EQ(placed, month() / "2025-03-03_0905 Plan A draft xy z");
  EXPECT_EQ(Archive::readManifest(placed).id, "rec1");
  // Titles the volume takes keep their names.
  EXPECT_EQ(placeTitled("rec2", "Budget: Q3"), month() / "2025-03-03_0905-2 Budget Q3");
  // Nothing usable left: the start minute alone.
  EXPECT_EQ(placeTitled("rec3", "???"), month() / "2025-03-03_0905-3");
  EXPECT_EQ(entryNames(month()), (std::set<std::string>{"2025-03-03_0905 Plan A draft xy z",
                                                        "2025-03-03_0905-2 Budget Q3", "2025-03-03_0905-3"}));
}

TEST_F(ArchiveOnExFatTest, RetitlesFallBackToTheNameTheVolumeTakesAndKeepFollowingTheTitle) {
  const auto placed = archive.createFolder(recordingManifest("rec1", start));
  const auto asked = archive.nameFolder(placed, "What now?", std::nullopt);
  EXPECT_EQ(asked, month() / "2025-03-03_0905 What now");
  // Asked again with the suffix it was named after: nothing changes.
  EXPECT_EQ(archive.nameFolder(asked, "What now?", "What now?"), asked);
  // The fallback name is the archive's, so the next title still renames it.
  const auto retitled = archive.nameFolder(asked, "Plain words", "What now?");
  EXPECT_EQ(retitled, month() / "2025-03-03_0905 Plain words");
  EXPECT_EQ(entryNames(month()), (std::set<std::string>{"2025-03-03_0905 Plain words"}));
  // A name the user gave stays.
  EXPECT_EQ(archive.nameFolder(retitled, "Other?", "Something else"), retitled);
}

// The title contains a character the volume refuses, so the fallback name is in play too. A
// missing source folder must still surface as ENOENT from the rename and not be taken for a
// refused name.
TEST_F(ArchiveOnExFatTest, AFolderThatIsNotThereIsStillAFailure) {
  std::filesystem::create_directories(month());
  const auto failure =
      archiveFailure([&] { archive.nameFolder(month() / "2025-03-03_0905", "What now?", std::nullopt); });
  EXPECT_EQ(failure, ArchiveError::fileSystem("rename", ENOENT));
}

} // namespace
} // namespace velmora

/*
 * Checks how the storage status is worked out from the settings, the key file, a scan of the
 * archive and the saved records of copied files, and how its lines read. The fixture switches the
 * storage on in a temporary home; tests add recordings, save records taken from the files as they
 * are on disk, then load the status. A recording is stored when the records match its files and
 * waits otherwise, so records must be taken after the folder is written. Two tests share one cache
 * between loads and count its decodes, which works only once the file's timestamps have settled.
 */
#include "StatusTestSupport.h"

#include "core/archive/ArchiveScan.h"
#include "core/archive/RacyClean.h"
#include "core/archive/RecordingFiles.h"
#include "core/bucket/BucketLedger.h"
#include "core/foundation/SerdeJSON.h"
#include "core/settings/StorageState.h"
#include "core/status/StorageStateCache.h"
#include "core/status/StorageStatus.h"
#include "support/QuietChange.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <chrono>
#include <optional>
#include <thread>

namespace velmora {
namespace {

using test::at;

// Where a test needs a second recording it adds an hour to this, so that the two do not start
// together.
const auto start = at("2025-03-01T09:00:00Z");

// Each test gets a new fixture with the storage configured but no key file, no saved records and
// no recordings. A plain load therefore reports a missing key and zero counts until the test adds
// something.
class StorageStatusTest : public ::testing::Test {
protected:
  StorageStatusTest() {
    auto& storage = home.config.settings.storage;
    storage.enabled = true;
    storage.endpoint = "https://s3.example.com/";
    storage.bucket = "archive";
  }

  // Scans the archive anew and uses no shared cache, so it sees what changed on disk since the
  // last call. `state` carries the pause, the last success and the notified failures; the records
  // of copied files are read from the home instead.
  std::optional<StorageStatus> load(const StorageState& state = {}) const {
    const auto scan = Archive(home.paths().archive, "UTC").scan();
    return StorageStatus::load(home.config, &scan, state);
  }

  // As the snapshot loads it, through a cache of the storage state.
  std::optional<StorageStatus> loadThrough(StorageStateCache& states, const ArchiveScan& scan) const {
    // Made anew for each call, so only `states` can carry something over from one load to the
    // next. The scan is the caller's and is not refreshed here.
    RecordingFiles files;
    return StorageStatus::load(home.config, &scan, {}, files, states);
  }

  // The storage state of the configured place, holding `change`'s records.
  void saveBucketState(const std::function<void(BucketState&)>& change, bool otherPlace = false) const {
    // The place is settled before `change` runs, so a test fills in only records and counts. With
    // `otherPlace` the same content is filed under an endpoint that does not match the
    // configuration.
    auto state =
        BucketState::empty(otherPlace ? BucketPlace("https://other.example.com", "archive", "velmora/")
                                      : home.config.storagePlace());
    change(state);
    test::writeFile(home.paths().storageState(), SerdeJSON::encodePretty(state));
  }

  // The record of a file as it is now: copied.
  static BucketState::FileRecord copied(const std::filesystem::path& file) {
    // The file must exist, as the record is to describe its real size and time.
    struct stat info {};
    ::stat(file.c_str(), &info);
    // The time is cut to whole milliseconds: 12 s and 345,678,901 ns become 12,345. The etag and
    // the digest are fixed strings that do not describe the content, and the file still counts as
    // stored, so the status is decided by size and time.
    return {"etag", test::audioDigest, static_cast<std::int64_t>(info.st_size),
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000};
  }

  // Names left out of the list stay without a record and make the recording wait. The manifest is
  // a candidate for copying like the audio, so a stored recording needs ".manifest.json" among the
  // names.
  static void records(BucketState& state, const std::filesystem::path& folder, const std::string& id,
                      std::initializer_list<std::string> names) {
    for (const auto& name : names) state.recordings[id][name] = copied(folder / name);
  }

  // Tests change its configuration between loads; the loads read it afresh each time.
  test::StatusHome home;
};

// The key and the saved state are both there, so only the switch can be the reason that there is
// no status.
TEST_F(StorageStatusTest, NothingWhileTheStorageIsOff) {
  home.writeSupportFile("storage.key", "AKID\nsecret\n");
  saveBucketState([](BucketState&) {});
  home.config.settings.storage.enabled = false;
  EXPECT_EQ(load(), std::nullopt);
}

TEST_F(StorageStatusTest, FillsThePlaceThePauseAndTheNotifiedFailures) {
  StorageState state;
  state.paused = StoragePause::noBucket;
  state.lastSuccessAt = start;
  state.failuresAlerted = {"a", "b"};
  const auto status = load(state);
  ASSERT_TRUE(status);
  // The 2 is the number of ids in `failuresAlerted`. The zeros after it are the counts of an
  // archive without recordings and of an inbox nothing was saved for.
  EXPECT_EQ(*status, (StorageStatus{"s3.example.com", "archive", KeyPresence::missing, StoragePause::noBucket,
                                    start, 2, 0, 0, 0, 0, 0}));
  EXPECT_EQ(status->placeLine(), "archive on s3.example.com");
  EXPECT_EQ(status->keyLine(), "No access key is stored");
  EXPECT_EQ(status->countsLine(), "0 recordings stored, 0 waiting");
  // With nothing waiting and an empty inbox these lines are absent, while the counts line above is
  // given even for zeros.
  EXPECT_EQ(status->waitingSizeLine(), std::nullopt);
  EXPECT_EQ(status->inboxLine(), std::nullopt);
}

TEST_F(StorageStatusTest, TheStorageStateIsDecodedAgainOnlyWhenItsFileChanged) {
  const auto folder = home.addRecording(test::plaudRecording("kept", start), {{"audio.ogg", "Oggs"}});
  const auto scan = Archive(home.paths().archive, "UTC").scan();
  // One cache serves the whole test. Its number of decodes tells whether a load read the file
  // again or used the state it held.
  StorageStateCache states;
  const auto loadKept = [&] { return loadThrough(states, scan); };
  saveBucketState([&](BucketState& state) {
    records(state, folder, "kept", {"audio.ogg", ".manifest.json"});
    state.inboxFiles = 1;
  });
  // Written within the timestamp step of the read: its stamp may yet hide a change.
  EXPECT_EQ(loadKept()->stored, 1);
  EXPECT_EQ(loadKept()->stored, 1);
  EXPECT_EQ(states.decodes(), 2u);

  // Once the file is older than the longest timestamp step its stamp can be relied on. The next
  // load decodes a third time and the one after it reuses the result, so the count stops at 3.
  std::this_thread::sleep_for(RacyClean::longestStep + std::chrono::milliseconds(200));
  EXPECT_EQ(loadKept()->stored, 1);
  EXPECT_EQ(loadKept()->stored, 1);
  EXPECT_EQ(states.decodes(), 3u);

  // Rewritten in place with the same size and times: the change time tells.
  if (!test::quietChangesShow(home.paths().storageState().parent_path()))
    GTEST_SKIP() << test::quietChangesUnseen;
  struct stat before {};
  ASSERT_EQ(::stat(home.paths().storageState().c_str(), &before), 0);
  saveBucketState([&](BucketState& state) {
    records(state, folder, "kept", {"audio.ogg", ".manifest.json"});
    // One digit replaces another, so the encoded file keeps its length and the size cannot give
    // the change away.
    state.inboxFiles = 7;
  });
  // `utimensat` takes the access time first, then the modification time. Putting both back itself
  // moves the change time, which is the one difference left for the cache to notice.
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, home.paths().storageState().c_str(), times, 0), 0);
  struct stat after {};
  ASSERT_EQ(::stat(home.paths().storageState().c_str(), &after), 0);
  // If the size differed, the reload below would prove nothing about the change time.
  ASSERT_EQ(after.st_size, before.st_size);
  EXPECT_EQ(loadKept()->inboxFiles, 7);
  EXPECT_EQ(states.decodes(), 4u);

  // Another place reads as the empty state, whatever the file holds.
  home.config.settings.storage.bucket = "other";
  EXPECT_EQ(loadKept()->waiting, 1);
  // The file goes before the bucket is set back. The place then matches again, so waiting can only
  // come from the missing file, and the cache must not hand out the state it decoded earlier.
  std::filesystem::remove(home.paths().storageState());
  home.config.settings.storage.bucket = "archive";
  EXPECT_EQ(loadKept()->waiting, 1);
  EXPECT_EQ(loadKept()->inboxFiles, 0);
}

// During a phase the records of the files brought into step go to the
// journal, not to the state file: the status counts them as the next load
// would, during the phase and after a kill, and its cache looks at the
// journal too. A record dropped in step counts no more.
TEST_F(StorageStatusTest, TheJournalsRecordsCountWithTheStateFileTheyFollow) {
  const auto folder = home.addRecording(test::plaudRecording("sent", start), {{"audio.ogg", "Oggs"}});
  const auto scan = Archive(home.paths().archive, "UTC").scan();
  StorageStateCache states;
  const auto loadSent = [&] { return loadThrough(states, scan); };
  const BucketStateStore store(home.paths().storageState());
  // Held in an optional so that the test can end the ledger midway and load the status afterwards.
  std::optional<BucketLedger> ledger(std::in_place, BucketState::empty(home.config.storagePlace()), store);
  // Writes the empty state to the state file first, the base that the journal's records then
  // follow.
  ledger->flush();
  // Lets the state file settle, so that the two loads below need one decode between them.
  std::this_thread::sleep_for(RacyClean::longestStep + std::chrono::milliseconds(200));
  EXPECT_EQ(loadSent()->waiting, 1);
  EXPECT_EQ(loadSent()->waiting, 1);
  EXPECT_EQ(states.decodes(), 1u);

  for (const auto* name : {"audio.ogg", ".manifest.json"})
    ledger->record("sent", name, copied(folder / name));
  ASSERT_TRUE(std::filesystem::exists(store.journalURL()));
  EXPECT_EQ(loadSent()->stored, 1);
  // A load without the shared cache must come to the same count.
  EXPECT_EQ(load()->stored, 1);

  ledger->record("sent", "audio.ogg", std::nullopt);
  // Killed: nothing more is written.
  ledger.reset();
  EXPECT_EQ(loadSent()->waiting, 1);
  EXPECT_EQ(load()->waiting, 1);
  // Only the 4 bytes of "Oggs" wait: the record of the manifest still stands, so the manifest's
  // size is not added.
  EXPECT_EQ(load()->bytesWaiting, 4u);
}

// From a URL the host is taken without scheme, port and trailing slashes. Text without a scheme is
// shown whole, even with a slash in it.
TEST_F(StorageStatusTest, TheHostIsTheEndpointsHostOrTheWholeEndpoint) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://s3.example.com/", "s3.example.com"},
      {"http://127.0.0.1:7480///", "127.0.0.1"},
      {"s3.example.com", "s3.example.com"},
      {"storage/path", "storage/path"},
  };
  for (const auto& [endpoint, host] : cases) {
    home.config.settings.storage.endpoint = endpoint;
    EXPECT_EQ(load()->host, host) << endpoint;
  }
  // The setting still holds "storage/path" from the last case, so the override has to win over it.
  home.config.storageEndpointOverride = "https://override.example.com/";
  EXPECT_EQ(load()->host, "override.example.com");
}

// A readable file has exactly two lines with text once blank lines are dropped and the ends
// trimmed; U+2028 separates lines too. Whitespace inside a line, a third line or bytes that are
// not UTF-8 make the file unreadable, which is told apart from a missing one.
TEST_F(StorageStatusTest, TheKeyFileIsReadByItsOwnRules) {
  const std::pair<std::string, KeyPresence> cases[] = {
      {"AKID\nsecret\n", KeyPresence::file},
      {"\r\n  AKID \r\n\r\n\tsecret\f", KeyPresence::file},
      {"AKID\u2028secret", KeyPresence::file},
      {"AKID secret\n", KeyPresence::unreadable},
      {"AKID\nsecret\nthird\n", KeyPresence::unreadable},
      {"AKID\nsec ret\n", KeyPresence::unreadable},
      {"AKID\n\xff\xfe\n", KeyPresence::unreadable},
  };
  for (const auto& [content, presence] : cases) {
    home.writeSupportFile("storage.key", content);
    const auto status = load();
    EXPECT_EQ(status->key, presence) << content;
    EXPECT_EQ(status->keyLine(), presence == KeyPresence::file
                                     ? std::nullopt
                                     : std::optional<std::string>("The access key file cannot be read"));
  }
  // The file has to go first, since a directory cannot be made under a name in use. A directory
  // there is something that exists but cannot be read, so the key is not reported as missing.
  std::filesystem::remove(home.paths().storageKey());
  std::filesystem::create_directories(home.paths().storageKey());
  EXPECT_EQ(load()->key, KeyPresence::unreadable);
}

TEST_F(StorageStatusTest, RecordedFilesAreStoredAndChangedOnesWait) {
  const auto kept = home.addRecording(test::plaudRecording("kept", start), {{"audio.ogg", "Oggs"}});
  const auto touched = home.addRecording(test::plaudRecording("touched", start + std::chrono::hours(1)),
                                         {{"audio.ogg", "Oggs"}});
  saveBucketState([&](BucketState& state) {
    records(state, kept, "kept", {"audio.ogg", ".manifest.json"});
    records(state, touched, "touched", {"audio.ogg", ".manifest.json"});
  });
  // Both match their records before one is touched, so the new time alone explains the change in
  // the counts below.
  EXPECT_EQ(load()->stored, 2);

  // A new modification time, the same size: it waits with its bytes.
  const timeval times[2] = {{1'700'000'000, 0}, {1'700'000'000, 0}};
  ASSERT_EQ(::utimes((touched / "audio.ogg").c_str(), times), 0);
  const auto status = load();
  EXPECT_EQ(status->stored, 1);
  EXPECT_EQ(status->waiting, 1);
  EXPECT_EQ(status->bytesWaiting, 4u);
  EXPECT_EQ(status->countsLine(), "1 recording stored, 1 waiting");
  // Four bytes are 0.000004 MB, shown as 0.0. The line still appears because the size is not zero.
  EXPECT_EQ(status->waitingSizeLine(), "0.0 MB to upload");
}

TEST_F(StorageStatusTest, AStateOfAnotherPlaceOrUnreadableCountsAsEmpty) {
  const auto folder =
      home.addRecording(test::plaudRecording("one", start), {{"audio.ogg", std::string(1'500'000, 'x')}});
  // The manifest waits along with the audio, so its size, which the test does not fix, is read
  // from disk and added.
  const auto manifestBytes = std::filesystem::file_size(folder / ".manifest.json");
  auto fill = [&](BucketState& state) {
    records(state, folder, "one", {"audio.ogg", ".manifest.json"});
    state.inboxFiles = 3;
  };
  saveBucketState(fill, true);
  auto status = load();
  EXPECT_EQ(status->waiting, 1);
  EXPECT_EQ(status->bytesWaiting, 1'500'000u + manifestBytes);
  EXPECT_EQ(status->inboxFiles, 0);
  // The units are decimal: 1,500,000 bytes and a small manifest round to 1.5 MB, as they would
  // with a manifest of nearly 50,000 bytes.
  EXPECT_EQ(status->waitingSizeLine(), "1.5 MB to upload");

  test::writeFile(home.paths().storageState(), "{ not json");
  EXPECT_EQ(load()->waiting, 1);

  // The same records under the configured place do count, which shows that the place and not their
  // content ruled them out before.
  saveBucketState(fill);
  EXPECT_EQ(load()->stored, 1);
  EXPECT_EQ(load()->inboxFiles, 3);
}

TEST_F(StorageStatusTest, AVideoWaitsOnlyWhenVideosAreUploaded) {
  auto manifest = test::plaudRecording("video", start);
  manifest.video = VideoEntry{"screen.mov", 6, 1000};
  const auto folder = home.addRecording(manifest, {{"audio.ogg", "Oggs"}, {"screen.mov", "movie!"}});
  // The video is left without a record on purpose. While videos are not uploaded it is no
  // candidate and the recording is stored; once they are, the same records leave the 6 bytes of
  // "movie!" waiting.
  saveBucketState([&](BucketState& state) {
    records(state, folder, "video", {"audio.ogg", ".manifest.json"});
  });
  home.config.settings.storage.uploadVideos = false;
  EXPECT_EQ(load()->stored, 1);
  home.config.settings.storage.uploadVideos = true;
  EXPECT_EQ(load()->bytesWaiting, 6u);
}

TEST_F(StorageStatusTest, WaitingBytesOfOneRecording) {
  // This manifest has no audio entry, which leaves the manifest as the one file to judge.
  const auto empty = home.addRecording(test::recordingManifest("bare", start));
  const auto scan = Archive(home.paths().archive, "UTC").scan();
  const auto& bare = scan.recordings.at("bare");
  // Only the manifest is a candidate, and it has no record.
  EXPECT_EQ(StorageStatus::waitingBytes(bare, {}, true),
            std::filesystem::file_size(empty / ".manifest.json"));
  EXPECT_EQ(StorageStatus::waitingBytes(bare, {{".manifest.json", copied(empty / ".manifest.json")}}, true),
            std::nullopt);
  // The manifest is judged as the scan saw it; a recording that no scan
  // found has its manifest file looked at.
  auto seen = bare;
  // One byte more than the record says: the manifest waits, and the bytes counted are the scan's
  // size, not the size on disk.
  seen.manifestFile->size += 1;
  EXPECT_EQ(StorageStatus::waitingBytes(seen, {{".manifest.json", copied(empty / ".manifest.json")}}, true),
            seen.manifestFile->size);
  seen.manifestFile.reset();
  EXPECT_EQ(StorageStatus::waitingBytes(seen, {{".manifest.json", copied(empty / ".manifest.json")}}, true),
            std::nullopt);

  // A missing file is passed over; an empty one waits with 0 bytes.
  auto manifest = test::plaudRecording("sparse", start + std::chrono::hours(1));
  manifest.transcript = test::transcriptOf(test::audioDigest);
  const auto folder = home.addRecording(manifest, {{"transcript.md", ""}});
  const auto sparse = Archive(home.paths().archive, "UTC").scan().recordings.at("sparse");
  // The audio and the raw transcript are named by the manifest but absent from the folder. The
  // empty transcript has no record, so the answer is 0 bytes; no value at all would mean that
  // nothing waits.
  EXPECT_EQ(
      StorageStatus::waitingBytes(sparse, {{".manifest.json", copied(folder / ".manifest.json")}}, true), 0u);
}

TEST_F(StorageStatusTest, InboxCountsAndLines) {
  saveBucketState([](BucketState& state) {
    // The number of files is kept apart from the entries below. An entry counts as refused when it
    // carries a reason, as h1 and h3 do; h2 has none, which makes two.
    state.inboxFiles = 1;
    state.inbox["h1"] = {"e1", "not_audio"};
    state.inbox["h2"] = {"e2", std::nullopt, "rec"};
    state.inbox["h3"] = {"e3", "too_short"};
  });
  // Taken as a copy so that the test can change a field: the line is made from the fields when
  // asked, without another load.
  auto status = *load();
  EXPECT_EQ(status.inboxRefused, 2);
  EXPECT_EQ(status.inboxLine(), "1 file in the inbox");
  status.inboxFiles = 4;
  EXPECT_EQ(status.inboxLine(), "4 files in the inbox");
}

TEST_F(StorageStatusTest, WithoutAScanTheRecordingCountsStayZero) {
  home.addRecording(test::plaudRecording("one", start), {{"audio.ogg", "Oggs"}});
  home.writeSupportFile("storage.key", "AKID\nsecret\n");
  // Without a scan the recording on disk is neither stored nor waiting, but the rest, such as the
  // key, is still read.
  const auto status = StorageStatus::load(home.config, nullptr, {});
  EXPECT_EQ(status->waiting, 0);
  EXPECT_EQ(status->stored, 0);
  EXPECT_EQ(status->key, KeyPresence::file);
}

TEST(StorageStatusLinesTest, CountsAndSizes) {
  StorageStatus status;
  status.stored = 1;
  status.waiting = 1;
  status.bytesWaiting = 1'500'000'000;
  EXPECT_EQ(status.countsLine(), "1 recording stored, 1 waiting");
  EXPECT_EQ(status.waitingSizeLine(), "1.5 GB to upload");
  // The size line needs both a waiting recording and bytes: one waiting with 0 bytes gives none,
  // and neither do 12 bytes with nothing waiting.
  status.bytesWaiting = 0;
  EXPECT_EQ(status.waitingSizeLine(), std::nullopt);
  status.waiting = 0;
  status.bytesWaiting = 12;
  EXPECT_EQ(status.waitingSizeLine(), std::nullopt);
  // A key from the environment is as good as one from the file, so there is nothing to tell.
  status.key = KeyPresence::environment;
  EXPECT_EQ(status.keyLine(), std::nullopt);
  EXPECT_EQ(StorageStatus::notCopiedYet, "Not copied yet");
}

} // namespace
} // namespace velmora

#include "core/bucket/BucketStateStore.h"
#include "core/bucket/BucketCheck.h"
#include "core/bucket/BucketLedger.h"
#include "core/bucket/BucketStateError.h"
#include "core/foundation/ContextError.h"
#include "core/foundation/FileSystemError.h"
#include "core/foundation/SerdeJSON.h"
#include "core/settings/StateStore.h"

#include "BucketTestSupport.h"
#include "support/DamagedJson.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include "support/VolumeLimits.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <tuple>

namespace velmora {
namespace {

using test::at;
using test::readFile;
using test::writeFile;

const BucketPlace place("https://s3.example.com", "notes", "velmora/");
const Timestamp now = at("2025-03-01T14:22:33Z");

class BucketStateStoreTest : public ::testing::Test {
protected:
  // Mode 0600, where the volume keeps modes (not on FAT or exFAT).
  void expectSecretMode(const std::filesystem::path& path) const {
    if (test::volumeKeepsModes(path.parent_path())) {
      EXPECT_EQ(modeOf(path), 0600u) << path;
    }
  }
  mode_t modeOf(const std::filesystem::path& path) const {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
  }
  // A stored state of this place with one file record.
  std::string storedState() const {
    auto state = BucketState::empty(place);
    state.record("rec-1", "audio.ogg", test::fileRecord("e", std::string(64, 'a')));
    return SerdeJSON::encodePretty(state);
  }
  // Deletions made here, in a state written before the file went bad; the
  // Plaud pass has meanwhile pruned state.json's deleted list of them.
  void recordDeletions() const {
    auto state = BucketState::empty(place);
    state.pendingTombstones = {{"rec-7", at("2025-02-01T00:00:00Z")}, {"rec-8", at("2025-02-02T00:00:00Z")}};
    store.save(state);
    StateStore(dir / "state.json").save(AppState());
  }

  test::TempDir dir;
  std::filesystem::path file = dir / "storage-state.json";
  std::filesystem::path aside = dir / "storage-state.json.unreadable-20250301T142233Z";
  BucketStateStore store{file, WallClock::fixed(now)};
  test::LogCapture log;
};

TEST_F(BucketStateStoreTest, MissingFileIsTheEmptyStateAndNothingIsWritten) {
  EXPECT_EQ(store.load(place), BucketState::empty(place));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(BucketStateStoreTest, SaveWritesMode0600WithoutAFinalLineFeed) {
  writeFile(file, "{}");
  ::chmod(file.c_str(), 0644);
  auto state = BucketState::empty(place);
  state.inboxFiles = 3;
  store.save(state);
  expectSecretMode(file);
  EXPECT_EQ(readFile(file), SerdeJSON::encodePretty(state));
  // Without deletions waiting there is no record of them.
  EXPECT_EQ(test::entryNames(dir.path()), std::set<std::string>{"storage-state.json"});
  EXPECT_EQ(readFile(file).back(), '}');
  EXPECT_EQ(store.load(place), state);
}

TEST_F(BucketStateStoreTest, AStateOfAnotherPlaceOrOfNoPlaceIsNotUsed) {
  const std::string foreign[] = {
      SerdeJSON::encodePretty(BucketState::empty(BucketPlace("https://s3.example.com", "Notes", "velmora/"))),
      R"({"recordings": {"r": {"a": {"etag": "e", "sha256": "s", "size": 1, "modified_ms": 1}}}})",
      R"({"place": null, "inbox_files": 4})",
  };
  for (const auto& text : foreign) {
    SCOPED_TRACE(text);
    writeFile(file, text);
    EXPECT_EQ(store.load(place), BucketState::empty(place));
    EXPECT_EQ(readFile(file), text);
  }
  EXPECT_TRUE(log.lines().empty());
  EXPECT_FALSE(std::filesystem::exists(aside));
}

TEST_F(BucketStateStoreTest, ExtraMembersAreReadAndDroppedAtTheNextWrite) {
  auto text = storedState();
  text.insert(1, "\n  \"future\": {\"x\": 1},");
  writeFile(file, text);
  auto updated = store.update(place, [](BucketState& state) { state.inboxFiles = 2; });
  EXPECT_EQ(updated.recordings.size(), 1u);
  EXPECT_EQ(readFile(file).find("future"), std::string::npos);
}

TEST_F(BucketStateStoreTest, AnUndecodableFileIsKeptAsideAndThePendingTombstonesRebuilt) {
  recordDeletions();
  const std::string broken[] = {
      "",
      "[]",
      R"({"recordings": {"r": {"a": {"etag": "e", "sha256": "s", "size": "3", "modified_ms": 1}}}})",
  };
  auto expected = BucketState::empty(place);
  expected.pendingTombstones = {{"rec-7", at("2025-02-01T00:00:00Z")}, {"rec-8", at("2025-02-02T00:00:00Z")}};
  for (const auto& text : broken) {
    SCOPED_TRACE(text);
    const auto linesBefore = log.lines().size();
    std::filesystem::remove(aside);
    writeFile(file, text);

    EXPECT_EQ(store.load(place), expected);
    EXPECT_EQ(readFile(aside), text);
    // The rebuilt tombstones are on disk: the next load still has them.
    expectSecretMode(file);
    EXPECT_EQ(store.load(place), expected);
    ASSERT_EQ(log.lines().size(), linesBefore + 1);
    const auto line = log.lines().back();
    EXPECT_EQ(line.category, LogCategory::storage);
    EXPECT_EQ(line.level, LogLevel::error);
    EXPECT_NE(line.message.find("moved it aside to storage-state.json.unreadable-20250301T142233Z; 0 pending "
                                "tombstones kept, 2 added from their own record"),
              std::string::npos);
  }
}

// state.json forgets deletions that another pass prunes: the storage state's
// own pending tombstones must not depend on it.
TEST_F(BucketStateStoreTest, AnUndecodableFileKeepsEveryMemberThatStillDecodes) {
  recordDeletions();
  AppState appState;
  appState.deleted = {{"rec-6", at("2025-02-06T00:00:00Z")}};
  StateStore(dir / "state.json").save(appState);
  auto stored = BucketState::empty(place);
  stored.markerETag = "m1";
  stored.pendingTombstones = {{"rec-9", at("2025-02-09T00:00:00Z")}, {"rec-7", at("2025-02-07T00:00:00Z")}};
  stored.tombstonesWritten = {"rec-4"};
  stored.uploads = {{"rec-2", "audio.ogg", "u2"}};
  stored.record("rec-1", "audio.ogg", test::fileRecord("e", std::string(64, 'a')));
  auto text = SerdeJSON::encodePretty(stored);
  // One file record goes bad: the records are lost, nothing else.
  text.replace(text.find("\"size\": 3"), 9, "\"size\": \"3\"");

  writeFile(file, text);
  auto expected = stored;
  expected.recordings.clear();
  // The salvaged time of a deletion wins; one only the record of pending
  // tombstones holds is added, and state.json's deleted list adds nothing.
  expected.pendingTombstones["rec-8"] = at("2025-02-02T00:00:00Z");
  EXPECT_EQ(store.load(place), expected);
  EXPECT_EQ(readFile(aside), text);
  EXPECT_NE(log.lines().back().message.find("2 pending tombstones kept, 1 added"), std::string::npos);
}

// Of a damaged file every entry of every member that decodes on its own is
// kept, whether a value is of the wrong type or a byte breaks the JSON; the
// note of the repair names the recordings whose records are lost.
TEST_F(BucketStateStoreTest, ADamagedFileKeepsEveryEntryThatStillDecodes) {
  auto stored = BucketState::empty(place);
  stored.record("rec-1", "audio.ogg", test::fileRecord("e1", std::string(64, 'a')));
  stored.record("rec-1", "transcript.md", test::fileRecord("e2", std::string(64, 'b'), 8));
  stored.record("rec-2", "audio.ogg", test::fileRecord("e3", std::string(64, 'c')));
  stored.uploads = {{"rec-3", "audio.ogg", "u1"}, {"rec-4", "audio.ogg", "u2"}};
  stored.pendingTombstones = {{"rec-5", at("2025-02-05T00:00:00Z")}, {"rec-6", at("2025-02-06T00:00:00Z")}};
  stored.inbox = {{std::string(64, '1'), {"i1", "too_short"}}, {std::string(64, '2'), {"i2", "not_audio"}}};
  stored.tombstonesWritten = {"rec-7", "rec-8"};
  const auto intact = SerdeJSON::encodePretty(stored);
  const auto after = [&](std::string_view what, std::size_t skip = 0) {
    auto position = intact.find(what);
    for (; skip > 0; --skip) position = intact.find(what, position + 1);
    return position;
  };
  struct Case {
    std::string name;
    std::string text;
    std::function<void(BucketState&)> lost;
    std::set<std::string> recordsLost;
  };
  const auto transcriptSize = after("\"size\": 8");
  const Case cases[] = {
      {"a size given as text",
       std::string(intact).replace(transcriptSize, 9, "\"size\": \"8\""),
       [](BucketState& state) { state.record("rec-1", "transcript.md", std::nullopt); },
       {"rec-1"}},
      {"one bad byte in a record",
       std::string(intact).replace(transcriptSize + 6, 1, "\x01"),
       [](BucketState& state) { state.record("rec-1", "transcript.md", std::nullopt); },
       {"rec-1"}},
      {"a recording that is no map",
       std::string(intact).replace(after("\"rec-2\": {") + 9,
                                   after("\n    }", 1) + 6 - after("\"rec-2\": {") - 9, "7"),
       [](BucketState& state) { state.recordings.erase("rec-2"); },
       {"rec-2"}},
      {"one bad byte in an upload",
       std::string(intact).replace(after("\"u1\""), 1, "\x01"),
       [](BucketState& state) { state.uploads.erase(state.uploads.begin()); },
       {}},
      {"an inbox record of the wrong type",
       std::string(intact).replace(after("\"i2\""), 4, "2"),
       [](BucketState& state) { state.inbox.erase(std::string(64, '2')); },
       {}},
      {"a tombstone that is no time",
       std::string(intact).replace(after("\"2025-02-06"), 1, "\"x"),
       [](BucketState& state) { state.pendingTombstones.erase("rec-6"); },
       {}},
      {"one bad byte in a written tombstone",
       std::string(intact).replace(after("\"rec-8\"") + 1, 1, "\n"),
       [](BucketState& state) { state.tombstonesWritten.erase("rec-8"); },
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(aside);
    std::filesystem::remove(dir / "storage-state.tombstones.json");
    std::filesystem::remove(dir / "storage-state.repair.json");
    writeFile(file, c.text);
    auto expected = stored;
    c.lost(expected);
    EXPECT_EQ(store.load(place), expected);
    EXPECT_EQ(readFile(aside), c.text);
    const auto repair = store.repair(place);
    EXPECT_EQ(repair.recordsLost, c.recordsLost);
    EXPECT_FALSE(repair.unnamedRecordsLost);
    EXPECT_EQ(repair.repairedAt, now);
    // Repaired once: the file written back loads as it is.
    EXPECT_EQ(store.load(place), expected);
    EXPECT_EQ(store.repair(place), repair);
  }
}

// Whatever damage a file takes, its load gives a state, and what the repair
// writes back loads as it is.
TEST_F(BucketStateStoreTest, EveryDamagedCopyLoadsAndItsRepairHolds) {
  auto stored = BucketState::empty(place);
  for (const auto* id : {"rec-1", "rec-2"})
    for (const auto* name : {"audio.ogg", "transcript.md"})
      stored.record(id, name, test::fileRecord(std::string("e") + id, std::string(64, 'a')));
  stored.uploads = {{"rec-3", "audio.ogg", "u1"}};
  stored.pendingTombstones = {{"rec-5", at("2025-02-05T00:00:00Z")}};
  stored.inbox = {{std::string(64, '1'), {"i1", "too_short"}}};
  test::DamagedJson damaged({SerdeJSON::encodePretty(stored)});
  for (int round = 0; round < damaged.rounds(); ++round) {
    const auto copy = damaged.next();
    writeFile(file, copy);
    std::filesystem::remove(aside);
    BucketState loaded;
    ASSERT_NO_THROW(loaded = store.load(place)) << damaged.describe(copy);
    ASSERT_EQ(store.load(place), loaded) << damaged.describe(copy);
  }
}

// The records journaled since the file was written are lost with it: their
// recordings are noted with those of the damaged records.
TEST_F(BucketStateStoreTest, RecordsJournaledBeforeTheFileWasDamagedCountAsLost) {
  auto state = BucketState::empty(place);
  state.record("rec-1", "audio.ogg", test::fileRecord("e1", std::string(64, 'a')));
  const auto mark = store.save(state);
  store.journal(mark, BucketJournal::Entry::record, "rec-2", "audio.ogg",
                test::fileRecord("e2", std::string(64, 'b')));
  writeFile(file, readFile(file).replace(readFile(file).find("\"size\": 3"), 9, "\"size\": \"3\""));

  EXPECT_TRUE(store.load(place).recordings.empty());
  EXPECT_EQ(store.repair(place).recordsLost, (std::set<std::string>{"rec-1", "rec-2"}));
}

// A note of a repair that cannot be decoded says the worst it can have said;
// one with nothing left to make up for goes.
TEST_F(BucketStateStoreTest, ARepairNoteThatCannotBeDecodedSaysEveryRecordMayBeLost) {
  const auto note = dir / "storage-state.repair.json";
  writeFile(note, "{\"place\": 7");
  EXPECT_TRUE(store.repair(place).unnamedRecordsLost);
  store.saveRepair(BucketStateRepair{place.fingerprint});
  EXPECT_FALSE(std::filesystem::exists(note));
  EXPECT_EQ(store.repair(place), BucketStateRepair{place.fingerprint});
}

// A file with nothing of its place left to read loses every record, of
// recordings it can no longer name; one of another place is no repair.
TEST_F(BucketStateStoreTest, AFileWithNothingLeftToReadLosesRecordsItCannotName) {
  const struct {
    std::string name;
    std::string text;
    bool lost;
  } cases[] = {
      {"NUL bytes", std::string(4096, '\0'), true},
      {"a place that is no text", "{\n  \"place\": 7,\n  \"recordings\": 1\n}", true},
      {"a bad byte in the place", SerdeJSON::encodePretty(BucketState::empty(place)).replace(14, 1, "\x01"),
       true},
      {"another place", R"({"place": "other", "recordings": 1})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(aside);
    std::filesystem::remove(dir / "storage-state.repair.json");
    writeFile(file, c.text);
    // A view changes nothing.
    EXPECT_EQ(store.peek(place), BucketState::empty(place));
    EXPECT_FALSE(std::filesystem::exists(aside));
    EXPECT_EQ(store.load(place), BucketState::empty(place));
    EXPECT_EQ(store.repair(place).unnamedRecordsLost, c.lost);
    EXPECT_TRUE(store.repair(place).recordsLost.empty());
  }
}

// A file that cannot be read until the user acts (here a link that loops;
// no permission, an I/O error) fails the load with a sentence that names the
// file, the error and what to do, and stays where it is, as does a file that
// cannot be read now (out of descriptors or memory, which the sanitizers'
// own type checks cannot survive being provoked).
TEST_F(BucketStateStoreTest, AFileThatCannotBeReadUntilTheUserActsIsKeptAndNamedWithWhatToDo) {
  if (!test::volumeHoldsLinks(file.parent_path())) GTEST_SKIP() << "the volume holds no links";
  std::filesystem::create_symlink(file.filename(), file);
  for (const auto& load : std::vector<std::function<void()>>{
           [&] { store.load(place); },
           [&] { store.update(place, [](BucketState& state) { state.inboxFiles = 9; }); }}) {
    try {
      load();
      ADD_FAILURE() << "the load did not fail";
    } catch (const BucketStateError& error) {
      EXPECT_EQ(posixCode(std::make_exception_ptr(error)), ELOOP);
      EXPECT_EQ(error.description(),
                "the storage state file " + file.string() + " cannot be read (" +
                    FileSystemError("open", ELOOP).description() +
                    "); make it readable by this user again, or move it away to start the storage records "
                    "afresh");
      EXPECT_EQ(BucketCheck(std::make_exception_ptr(error)),
                BucketCheck::stateUnreadable(error.description()));
    }
  }
  EXPECT_TRUE(std::filesystem::is_symlink(file));
  EXPECT_EQ(std::filesystem::read_symlink(file), file.filename());
  EXPECT_FALSE(std::filesystem::exists(aside));

  std::filesystem::remove(file);
  writeFile(file, storedState());
  EXPECT_EQ(store.load(place).recordings.size(), 1u);
}

// Records of files written since the state file: read with the file they
// follow, never with another; a last line a kill cut short is passed over,
// and a line that cannot be decoded sets the journal aside without losing
// the lines that can.
TEST_F(BucketStateStoreTest, JournaledRecordsAreReadWithTheStateFileTheyFollow) {
  const auto journal = dir / "storage-state.journal";
  auto state = BucketState::empty(place);
  state.record("rec-1", "audio.ogg", test::fileRecord("e1", std::string(64, 'a')));
  const auto mark = store.save(state);
  using Entry = BucketJournal::Entry;
  // A file sent, and its record once the storage answered; another file sent with no answer.
  store.journal(mark, Entry::sending, "rec-1", "transcript.md", test::fileRecord("", std::string(64, 'b')));
  store.journal(mark, Entry::record, "rec-1", "transcript.md", test::fileRecord("e2", std::string(64, 'b')));
  store.journal(mark, Entry::record, "rec-1", "audio.ogg", std::nullopt);
  store.journal(mark, Entry::sending, "rec-1", "summary.md", test::fileRecord("", std::string(64, 'd')));
  auto expected = state;
  expected.record("rec-1", "transcript.md", test::fileRecord("e2", std::string(64, 'b')));
  expected.record("rec-1", "audio.ogg", std::nullopt);
  expected.send("rec-1", "summary.md", test::fileRecord("", std::string(64, 'd')));
  expectSecretMode(journal);
  EXPECT_EQ(store.load(place), expected);

  const auto lines = readFile(journal);
  writeFile(journal, lines + R"({"mark": ")" + mark + R"(", "id": "rec-2", "na)");
  EXPECT_EQ(store.load(place), expected);
  EXPECT_TRUE(log.lines().empty());

  // Written whole, the file holds the records and the journal goes; lines
  // left by a write that a kill interrupted before the journal went follow
  // the earlier file and are not read.
  const auto nextMark = store.save(expected);
  EXPECT_NE(nextMark, mark);
  EXPECT_FALSE(std::filesystem::exists(journal));
  writeFile(journal, lines);
  EXPECT_EQ(store.load(place), expected);

  writeFile(journal, "not a record\n");
  store.journal(nextMark, Entry::record, "rec-3", "summary.md", test::fileRecord("e3", std::string(64, 'c')));
  auto withSummary = expected;
  withSummary.record("rec-3", "summary.md", test::fileRecord("e3", std::string(64, 'c')));
  // A view counts the lines it can read and moves nothing.
  EXPECT_EQ(store.peek(place), withSummary);
  EXPECT_TRUE(std::filesystem::exists(journal));
  EXPECT_EQ(store.load(place), withSummary);
  EXPECT_FALSE(std::filesystem::exists(journal));
  EXPECT_TRUE(std::filesystem::exists(dir / "storage-state.journal.unreadable-20250301T142233Z"));
  EXPECT_NE(
      log.lines().back().message.find("cannot be read whole (1 lines cannot be decoded); moved it aside to "
                                      "storage-state.journal.unreadable-20250301T142233Z"),
      std::string::npos);
  // The lines that could be read were written whole before the journal went
  // aside: a pass that ends without writing the state loses none of them.
  EXPECT_EQ(store.load(place), withSummary);

  // A folder where the journal should be goes aside too, not in the way of every later load.
  std::filesystem::remove(dir / "storage-state.journal.unreadable-20250301T142233Z");
  std::filesystem::create_directories(journal / "inner");
  EXPECT_EQ(store.load(place), withSummary);
  EXPECT_TRUE(
      std::filesystem::is_directory(dir / "storage-state.journal.unreadable-20250301T142233Z" / "inner"));
}

// What the file holds is not written again: a ledger on a state loaded as
// the file holds it leaves the file alone until the state changes, while a
// state loaded with journal lines beside it is written whole at once.
TEST_F(BucketStateStoreTest, ALedgerWritesTheFileOnlyWhenItsStateDiffersFromWhatTheFileHolds) {
  const auto journal = dir / "storage-state.journal";
  const auto identity = [&] {
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0);
    return std::tuple(info.st_ino, info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
  };
  auto state = BucketState::empty(place);
  state.record("rec-1", "audio.ogg", test::fileRecord("e1", std::string(64, 'a')));
  store.save(state);
  const auto written = identity();

  auto loaded = store.loadNotingStored(place);
  EXPECT_TRUE(loaded.asStored);
  EXPECT_EQ(loaded.state, state);
  {
    BucketLedger ledger(loaded.state, store, BucketLedger::Stored::asGiven);
    ledger.flush();
    ledger.changeAndSave([](BucketState& current) { current.markerETag = std::nullopt; });
    ledger.changeInMemory(
        [](BucketState& current) { current.recordings.at("rec-1").at("audio.ogg").size = 3; });
    ledger.flush();
    EXPECT_EQ(identity(), written);
    ledger.changeAndSave([](BucketState& current) { current.markerETag = "m1"; });
    EXPECT_NE(identity(), written);
    EXPECT_EQ(store.load(place).markerETag, "m1");
  }

  // Journaled since: the file alone is not the state, and the first flush
  // writes the state whole, the journal with it.
  const auto mark = store.save(state);
  store.journal(mark, BucketJournal::Entry::record, "rec-1", "summary.md",
                test::fileRecord("e2", std::string(64, 'b')));
  loaded = store.loadNotingStored(place);
  EXPECT_FALSE(loaded.asStored);
  EXPECT_TRUE(loaded.state.recordings.at("rec-1").contains("summary.md"));
  const auto beforeFlush = identity();
  BucketLedger ledger(loaded.state, store, BucketLedger::Stored::unknown);
  ledger.flush();
  EXPECT_NE(identity(), beforeFlush);
  EXPECT_FALSE(std::filesystem::exists(journal));
  EXPECT_EQ(store.load(place), loaded.state);

  // A record journaled by the ledger makes the next flush whole again, even
  // when a later change in memory gave the state back its earlier look.
  const auto flushed = identity();
  ledger.record("rec-1", "summary.md", std::nullopt);
  ledger.changeInMemory([&](BucketState& current) {
    current.record("rec-1", "summary.md", test::fileRecord("e2", std::string(64, 'b')));
  });
  EXPECT_TRUE(std::filesystem::exists(journal));
  ledger.flush();
  EXPECT_NE(identity(), flushed);
  EXPECT_FALSE(std::filesystem::exists(journal));
  EXPECT_EQ(store.load(place), loaded.state);
}

// A line is taken only as the ledger writes it; any other is passed over,
// and the records it would have dropped or made up are as they were.
TEST_F(BucketStateStoreTest, JournalLinesUnlikeTheLedgersArePassedOver) {
  const std::string hash(64, 'b');
  const auto recordText = [&](std::string_view sha256, std::int64_t size) {
    return R"({"etag": "e2", "sha256": ")" + std::string(sha256) + R"(", "size": )" + std::to_string(size) +
           R"(, "modified_ms": 1735787045000})";
  };
  const auto goodRecord = recordText(hash, 3);
  const std::pair<const char*, std::string> cases[] = {
      {"a file being sent that is null", R"("id": "rec-1", "name": "audio.ogg", "sending": null)"},
      {"neither a record nor a file being sent", R"("id": "rec-1", "name": "audio.ogg")"},
      {"both a record and a file being sent",
       R"("id": "rec-1", "name": "audio.ogg", "record": null, "sending": )" + goodRecord},
      {"an unsafe recording ID", R"("id": "../rec-1", "name": "summary.md", "record": )" + goodRecord},
      {"an unsafe file name", R"("id": "rec-1", "name": "../summary.md", "record": )" + goodRecord},
      {"a file name of a part file", R"("id": "rec-1", "name": "audio.ogg.part", "record": )" + goodRecord},
      {"a negative size", R"("id": "rec-1", "name": "audio.ogg", "record": )" + recordText(hash, -1)},
      {"a hash that is not hex", R"("id": "rec-1", "name": "audio.ogg", "record": )" + recordText("xyz", 3)},
      {"a hash in upper case",
       R"("id": "rec-1", "name": "audio.ogg", "sending": )" + recordText(std::string(64, 'B'), 3)},
      {"a record of the wrong shape", R"("id": "rec-1", "name": "audio.ogg", "record": {"etag": "e2"})"},
  };
  const auto journal = dir / "storage-state.journal";
  for (const auto& [what, members] : cases) {
    SCOPED_TRACE(what);
    std::filesystem::remove_all(dir.path());
    std::filesystem::create_directories(dir.path());
    auto state = BucketState::empty(place);
    state.record("rec-1", "audio.ogg", test::fileRecord("e1", std::string(64, 'a')));
    const auto mark = store.save(state);
    writeFile(journal, R"({"mark": ")" + mark + R"(", )" + members + "}\n");
    store.journal(mark, BucketJournal::Entry::record, "rec-1", "transcript.md", test::fileRecord("e3", hash));
    state.record("rec-1", "transcript.md", test::fileRecord("e3", hash));
    EXPECT_EQ(store.peek(place), state);
    EXPECT_EQ(store.load(place), state);
    EXPECT_TRUE(std::filesystem::exists(dir / "storage-state.journal.unreadable-20250301T142233Z"));
  }
}

// Far past any cap a state file had: twenty thousand recordings of fifteen files.
TEST_F(BucketStateStoreTest, TheStateOfALargeArchiveLoadsAndSaves) {
  // Its size from long names rather than many records: the size is what is
  // tested, and fewer records keep the test quick.
  auto state = BucketState::empty(place);
  const std::string longName(180, 'n');
  for (int recording = 0; recording < 2'000; ++recording) {
    auto& files = state.recordings["rec-" + std::to_string(recording)];
    for (int name = 0; name < 25; ++name)
      files[longName + std::to_string(name) + ".md"] =
          test::fileRecord(std::string(32, 'e'), std::string(64, 'a'), recording * 25 + name);
  }
  store.save(state);
  EXPECT_GT(std::filesystem::file_size(file), 16u * 1024 * 1024);
  EXPECT_EQ(store.load(place), state);
  EXPECT_FALSE(std::filesystem::exists(aside));
}

// A file larger than any archive writes is damaged: refused before it is
// read, it goes aside as an undecodable one does, and a view keeps it.
TEST_F(BucketStateStoreTest, AFileLargerThanAnyArchiveWritesIsRefusedUnread) {
  writeFile(file, "");
  std::error_code growing;
  std::filesystem::resize_file(file, BucketStateStore::sizeLimit + 1, growing);
  if (growing) GTEST_SKIP() << "the volume holds no sparse file that large";
  EXPECT_EQ(store.peek(place), BucketState::empty(place));
  EXPECT_EQ(std::filesystem::file_size(file), BucketStateStore::sizeLimit + 1);
  EXPECT_EQ(store.load(place), BucketState::empty(place));
  EXPECT_EQ(std::filesystem::file_size(aside), BucketStateStore::sizeLimit + 1);
  EXPECT_EQ(store.load(place), BucketState::empty(place));
}

TEST_F(BucketStateStoreTest, TemporaryFilesOfInterruptedWritesAreRemoved) {
  writeFile(file, storedState());
  for (const auto& name : {".storage-state.json.tmp-0123abcd", ".storage-state.tombstones.json.tmp-4567cdef",
                           ".state.json.tmp-0123abcd", ".storage-state.json.tmp-notmine",
                           "storage-state.json.unreadable-20250301T142233Z"})
    writeFile(dir / name, "x");
  store.removeLeftovers();
  EXPECT_EQ(test::entryNames(dir.path()),
            (std::set<std::string>{"storage-state.json", ".state.json.tmp-0123abcd",
                                   ".storage-state.json.tmp-notmine",
                                   "storage-state.json.unreadable-20250301T142233Z"}));
}

TEST_F(BucketStateStoreTest, UpdateOfAnUnreadableFileStartsFromTheRebuiltState) {
  recordDeletions();
  writeFile(file, "not json");
  auto written = store.update(place, [](BucketState& state) { state.pendingTombstones.erase("rec-7"); });
  EXPECT_EQ(written.pendingTombstones.size(), 1u);
  EXPECT_EQ(store.load(place), written);
  EXPECT_EQ(readFile(aside), "not json");
}

TEST_F(BucketStateStoreTest, AFolderInPlaceOfTheFileIsMovedAsideToo) {
  std::filesystem::create_directories(file / "inner");
  EXPECT_EQ(store.load(place), BucketState::empty(place));
  EXPECT_TRUE(std::filesystem::is_directory(aside / "inner"));
  EXPECT_TRUE(std::filesystem::is_regular_file(file));
}

TEST_F(BucketStateStoreTest, AFailingChangeWritesNothing) {
  const auto text = storedState();
  writeFile(file, text);
  EXPECT_THROW(store.update(place,
                            [](BucketState& state) {
                              state.inboxFiles = 9;
                              throw std::runtime_error("change failed");
                            }),
               std::runtime_error);
  EXPECT_EQ(readFile(file), text);
}

TEST_F(BucketStateStoreTest, AFailedWriteLeavesTheOldFile) {
  const auto text = storedState();
  writeFile(file, text);
  // Files may not grow past one byte: the new state cannot be written.
  auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
  rlimit lowered = limit;
  lowered.rlim_cur = 1;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
  bool failed = false;
  try {
    store.update(place, [](BucketState& state) { state.inboxFiles = 9; });
  } catch (const FileSystemError&) {
    failed = true;
  }
  ::setrlimit(RLIMIT_FSIZE, &limit);
  ::signal(SIGXFSZ, previousHandler);

  EXPECT_TRUE(failed);
  EXPECT_EQ(readFile(file), text);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

} // namespace
} // namespace velmora

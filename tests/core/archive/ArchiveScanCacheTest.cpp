#include "core/archive/ArchiveScanCache.h"

#include "ArchiveTestSupport.h"
#include "core/foundation/FileContents.h"
#include "core/foundation/FileDescriptor.h"
#include "support/ExFatFileSystem.h"
#include "support/LaggingFileSystem.h"
#include "support/QuietChange.h"
#include "support/WholeSecondFileSystem.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace velmora {
namespace {

using test::at;
using test::putRecording;
using test::recordingManifest;
using test::writeFile;

const Timestamp start = at("2025-03-03T09:05:30Z");

// Puts the file's modification time back to what it was, to the nanosecond.
void keepModified(const std::filesystem::path& file, const std::function<void()>& change) {
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  change();
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// An archive of three recordings, each with its audio.
struct ThreeRecordings {
  ThreeRecordings() {
    for (const auto* id : {"rec1", "rec2", "rec3"}) {
      auto manifest = recordingManifest(id, start);
      manifest.audio = AudioEntry{"audio.ogg", 4, std::nullopt, std::string(64, 'a')};
      writeFile(putRecording(root, std::string("2025/03/") + id, manifest) / "audio.ogg", "OggS");
    }
  }

  std::filesystem::path manifestOf(const std::string& id) const {
    return root / "2025/03" / id / Manifest::fileName;
  }
  // The same manifest with another name of the same length, written in place.
  void rename(const std::string& id, const std::string& name) const {
    auto manifest = Archive::readManifest(manifestOf(id).parent_path());
    manifest.name = name;
    writeFile(manifestOf(id), manifest.encoded());
  }

  test::TempDir root;
  Archive archive{root.path(), "UTC"};
};

// Holds the first opening of a file directly in a folder until `release`,
// and counts them: each look of a scan at the archive opens a file of its
// own in the archive's root to read the file system's clock, and nothing
// else is opened there. Needs fanotify's permission events (root).
class OpenGate {
public:
  explicit OpenGate(const std::filesystem::path& folder) {
    descriptor_ = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY);
    if (descriptor_ < 0) {
      skipReason_ = std::string("no fanotify: ") + std::strerror(errno);
      return;
    }
    if (::fanotify_mark(descriptor_, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD,
                        folder.c_str()) != 0) {
      skipReason_ = std::string("no fanotify permission events: ") + std::strerror(errno);
      return;
    }
    answering_ = std::thread([this] { answer(); });
  }
  ~OpenGate() {
    release();
    stopping_ = true;
    if (answering_.joinable()) answering_.join();
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  OpenGate(const OpenGate&) = delete;
  OpenGate& operator=(const OpenGate&) = delete;

  const std::optional<std::string>& skipReason() const { return skipReason_; }
  // Returns once the first opening is held.
  void awaitHeld() { held_.get_future().wait(); }
  void release() {
    if (!released_.exchange(true)) open_.set_value();
  }
  int opens() const { return opens_; }

private:
  void answer() {
    bool first = true;
    while (!stopping_) {
      pollfd ready{descriptor_, POLLIN, 0};
      if (::poll(&ready, 1, 20) <= 0) continue;
      alignas(fanotify_event_metadata) char buffer[4096];
      const auto length = ::read(descriptor_, buffer, sizeof buffer);
      if (length <= 0) continue;
      auto remaining = static_cast<int>(length);
      for (auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer); FAN_EVENT_OK(event, remaining);
           event = FAN_EVENT_NEXT(event, remaining)) {
        if (event->fd < 0) continue;
        ++opens_;
        if (std::exchange(first, false)) {
          held_.set_value();
          open_.get_future().wait();
        }
        const fanotify_response response{event->fd, FAN_ALLOW};
        [[maybe_unused]] const auto written = ::write(descriptor_, &response, sizeof response);
        ::close(event->fd);
      }
    }
  }
  int descriptor_ = -1;
  std::optional<std::string> skipReason_;
  std::promise<void> held_;
  std::promise<void> open_;
  std::atomic<bool> released_ = false;
  std::atomic<bool> stopping_ = false;
  std::atomic<int> opens_ = 0;
  std::thread answering_;
};

// Changes on disk between two scans, and how many manifests each makes a
// scan read again.
struct Change {
  const char* name;
  std::function<void(ThreeRecordings&)> change;
  std::uint64_t readAgain;
  // Folders that every later scan reads again: one without a valid
  // manifest, or the second folder of a recording.
  std::uint64_t readAtEveryScan = 0;
  // Under restored times: what a volume that keeps no change time cannot show.
  bool quiet = false;
};

std::vector<Change> changesBetweenScans() {
  return {
      {"nothing changed", [](auto&) {}, 0},
      {"a folder added",
       [](auto& t) {
         putRecording(t.root, "2025/04/rec4", recordingManifest("rec4", at("2025-04-01T08:00:00Z")));
       },
       1},
      {"a folder removed", [](auto& t) { std::filesystem::remove_all(t.root / "2025/03/rec2"); }, 0},
      {"a folder renamed",
       [](auto& t) { std::filesystem::rename(t.root / "2025/03/rec2", t.root / "2025/03/rec9"); }, 1},
      {"two folders swap names",
       [](auto& t) {
         std::filesystem::rename(t.root / "2025/03/rec1", t.root / "2025/03/swap");
         std::filesystem::rename(t.root / "2025/03/rec2", t.root / "2025/03/rec1");
         std::filesystem::rename(t.root / "2025/03/swap", t.root / "2025/03/rec2");
       },
       2},
      {"a manifest rewritten in place, same size and modification time",
       [](auto& t) { keepModified(t.manifestOf("rec2"), [&] { t.rename("rec2", "Recording REC2"); }); }, 1, 0,
       true},
      {"a manifest replaced by another file, same size and modification time",
       [](auto& t) {
         keepModified(t.manifestOf("rec3"), [&] {
           auto manifest = Archive::readManifest(t.manifestOf("rec3").parent_path());
           manifest.name = "Recording REC3";
           writeFile(t.root / "new.json", manifest.encoded());
           std::filesystem::rename(t.root / "new.json", t.manifestOf("rec3"));
         });
       },
       1, 0, true},
      {"a manifest broken", [](auto& t) { writeFile(t.manifestOf("rec1"), "{"); }, 1, 1},
      {"a folder copied: two folders hold one recording",
       [](auto& t) { std::filesystem::copy(t.root / "2025/03/rec2", t.root / "2025/03/rec2 copy"); }, 1, 1},
      {"a manifest removed", [](auto& t) { std::filesystem::remove(t.manifestOf("rec1")); }, 1, 1},
      {"the audio removed, the manifest kept",
       [](auto& t) { std::filesystem::remove(t.root / "2025/03/rec1/audio.ogg"); }, 0},
  };
}

// After the change: the cache's scan is the one a fresh scan finds, with the
// same looks at the files whether a manifest was read again or not, and it
// reads only the manifests that changed; the scan after it reads only what
// every scan reads.
void expectScansAfterTheChange(ArchiveScanCache& scans, const ThreeRecordings& archive, const Change& c) {
  const auto readBefore = scans.manifestsRead();
  const auto cached = *scans.scan(archive.archive);
  const auto fresh = archive.archive.scan();
  EXPECT_EQ(cached, fresh) << c.name;
  EXPECT_EQ(scans.manifestsRead() - readBefore, c.readAgain) << c.name;
  for (const auto& [id, recording] : fresh.recordings) {
    EXPECT_EQ(cached.recordings.at(id).manifestFile, recording.manifestFile) << c.name << " " << id;
    EXPECT_EQ(cached.recordings.at(id).audioFile, recording.audioFile) << c.name << " " << id;
  }
  const auto readThen = scans.manifestsRead();
  EXPECT_EQ(*scans.scan(archive.archive), archive.archive.scan()) << c.name;
  EXPECT_EQ(scans.manifestsRead() - readThen, c.readAtEveryScan) << c.name;
}

// Whatever changed on disk between two scans, the cache's scan is the one a
// fresh scan finds, and only the manifests that changed are read again.
TEST(ArchiveScanCacheTest, ScansWhatIsOnDiskAndReadsOnlyChangedManifests) {
  for (const auto& c : changesBetweenScans()) {
    ThreeRecordings archive;
    if (c.quiet && !test::quietChangesShow(archive.root.path())) continue;
    ArchiveScanCache scans;
    EXPECT_EQ(*scans.scan(archive.archive), archive.archive.scan()) << c.name;
    EXPECT_EQ(scans.manifestsRead(), 3u) << c.name;
    c.change(archive);
    expectScansAfterTheChange(scans, archive, c);
  }
}

// The same, from one run to the next: the first scan of a launch starts
// from the scan the last run kept in its index, and checks it as it checks
// its own last scan.
TEST(ArchiveScanCacheTest, AScanKeptInTheIndexIsCheckedAsTheLastScanIs) {
  const auto changes = changesBetweenScans();
  std::vector<std::unique_ptr<ThreeRecordings>> archives;
  for (std::size_t made = 0; made < changes.size(); ++made)
    archives.push_back(std::make_unique<ThreeRecordings>());
  // Only manifests settled before a scan are kept.
  std::this_thread::sleep_for(ArchiveScanCache::settleTime + std::chrono::milliseconds(200));
  for (std::size_t at = 0; at < changes.size(); ++at) {
    const auto& c = changes[at];
    auto& archive = *archives[at];
    if (c.quiet && !test::quietChangesShow(archive.root.path())) continue;
    test::TempDir support;
    const auto index = support / "scan-index";
    ArchiveScanCache(index).scan(archive.archive);
    c.change(archive);
    ArchiveScanCache launch(index);
    expectScansAfterTheChange(launch, archive, c);
  }
}

// An index that holds nothing to trust makes the launch read every manifest.
TEST(ArchiveScanCacheTest, AnIndexWithNothingToTrustMakesAWholeScan) {
  struct Case {
    const char* name;
    // Before the scan that keeps its index.
    bool settled;
    std::function<void(const std::filesystem::path& index)> change;
  };
  const std::vector<Case> cases = {
      {"manifests changed just before the scan", false, [](const auto&) {}},
      {"a damaged index", true,
       [](const auto& index) {
         auto bytes = readFileContents(index, 1 << 20);
         bytes[bytes.size() / 3] ^= 1;
         writeFile(index, bytes);
       }},
      {"no index", true, [](const auto& index) { std::filesystem::remove(index); }},
  };
  for (const auto& c : cases) {
    ThreeRecordings archive;
    if (c.settled) std::this_thread::sleep_for(ArchiveScanCache::settleTime + std::chrono::milliseconds(200));
    test::TempDir support;
    const auto index = support / "scan-index";
    ArchiveScanCache(index).scan(archive.archive);
    ASSERT_TRUE(std::filesystem::exists(index)) << c.name;
    c.change(index);
    ArchiveScanCache launch(index);
    EXPECT_EQ(*launch.scan(archive.archive), archive.archive.scan()) << c.name;
    EXPECT_EQ(launch.manifestsRead(), 3u) << c.name;
  }
}

// Before any check, a launch can show the scan the last run kept, as it
// was however the archive changed since; the check after starts from the
// same read of the index and finds the change. Nothing is seen without an index.
TEST(ArchiveScanCacheTest, TheLastRunsScanIsSeenAsItWasUntilTheCheckAfterFindsTheChange) {
  ThreeRecordings archive;
  std::this_thread::sleep_for(ArchiveScanCache::settleTime + std::chrono::milliseconds(200));
  test::TempDir support;
  const auto index = support / "scan-index";
  const auto kept = *ArchiveScanCache(index).scan(archive.archive);
  archive.rename("rec1", "gone");
  std::filesystem::remove_all(archive.root / "2025/03/rec3");

  ArchiveScanCache launch(index);
  const auto seen = launch.asLastSeen(archive.archive);
  ASSERT_TRUE(seen.scan);
  EXPECT_EQ(*seen.scan, kept);
  EXPECT_EQ(launch.manifestsRead(), 0u);
  const auto checked = launch.scanned(archive.archive);
  EXPECT_EQ(*checked.scan, archive.archive.scan());
  EXPECT_NE(checked.generation, seen.generation);
  EXPECT_EQ(launch.manifestsRead(), 1u);
  const auto seenAfter = launch.asLastSeen(archive.archive);
  EXPECT_EQ(seenAfter.scan, checked.scan);
  EXPECT_EQ(seenAfter.generation, checked.generation);

  ArchiveScanCache withoutIndex(support / "none");
  EXPECT_FALSE(withoutIndex.asLastSeen(archive.archive).scan);
}

// A busy archive is not written out at every change; a launch after such a
// change reads again what the index missed.
TEST(ArchiveScanCacheTest, TheIndexIsKeptAfterReadsOfASixteenthOfTheRecordings) {
  test::TempDir root;
  const Archive archive(root.path(), "UTC");
  constexpr int recordings = 20;
  for (int made = 0; made < recordings; ++made) {
    const auto id = "rec" + std::to_string(100 + made);
    putRecording(root, "2025/03/" + id, recordingManifest(id, start));
  }
  std::this_thread::sleep_for(ArchiveScanCache::settleTime + std::chrono::milliseconds(200));
  test::TempDir support;
  const auto index = support / "scan-index";
  ArchiveScanCache running(index);
  running.scan(archive);
  const auto kept = readFileContents(index, 1 << 20);
  const auto rewrite = [&](int made) {
    const auto id = "rec" + std::to_string(100 + made);
    auto manifest = recordingManifest(id, start);
    manifest.name = "Renamed " + id;
    putRecording(root, "2025/03/" + id, manifest);
    EXPECT_EQ(running.scan(archive)->recordings.at(id).manifest.name, manifest.name);
  };
  rewrite(0);
  EXPECT_EQ(readFileContents(index, 1 << 20), kept);
  {
    ArchiveScanCache launch(index);
    EXPECT_EQ(*launch.scan(archive), archive.scan());
    EXPECT_EQ(launch.manifestsRead(), 1u);
  }
  rewrite(1);
  EXPECT_NE(readFileContents(index, 1 << 20), kept);
}

// A scan unused for a while is let go, once what was read since the index
// was written is in it; the next scan starts from the index and reads
// nothing again, and a reader's scan stays whole. A scan asked for within
// the while, or one without an index, is kept.
TEST(ArchiveScanCacheTest, AScanUnusedForAWhileIsLetGoForTheIndex) {
  using std::chrono::milliseconds;
  test::TempDir root;
  const Archive archive(root.path(), "UTC");
  for (int made = 0; made < 20; ++made) {
    const auto id = "rec" + std::to_string(100 + made);
    putRecording(root, "2025/03/" + id, recordingManifest(id, start));
  }
  const auto settle = [] { std::this_thread::sleep_for(ArchiveScanCache::settleTime + milliseconds(200)); };
  settle();
  test::TempDir support;
  ArchiveScanCache scans(support / "scan-index");
  scans.scan(archive);
  // One read: too few to write the index for.
  auto renamed = recordingManifest("rec100", start);
  renamed.name = "Renamed rec100";
  putRecording(root, "2025/03/rec100", renamed);
  settle();
  const auto held = scans.scan(archive);
  ASSERT_EQ(held->recordings.at("rec100").manifest.name, renamed.name);

  const auto left = scans.releaseIfUnusedFor(std::chrono::hours(1));
  ASSERT_TRUE(left);
  EXPECT_GT(*left, std::chrono::minutes(59));
  EXPECT_EQ(scans.scan(archive), held);

  EXPECT_FALSE(scans.releaseIfUnusedFor(milliseconds(0)));
  const auto readBefore = scans.manifestsRead();
  const auto next = scans.scan(archive);
  EXPECT_NE(next, held);
  EXPECT_EQ(*next, archive.scan());
  EXPECT_EQ(*held, *next);
  EXPECT_EQ(scans.manifestsRead(), readBefore);

  ArchiveScanCache withoutIndex;
  const auto kept = withoutIndex.scan(archive);
  EXPECT_FALSE(withoutIndex.releaseIfUnusedFor(milliseconds(0)));
  EXPECT_EQ(withoutIndex.scan(archive), kept);
}

// A scan let go keeps its generation while the archive stays as it was:
// a check needs no scan made again, and the scan made again from the index
// is of that generation. A change, or an index that lost the scan, makes a
// new one.
TEST(ArchiveScanCacheTest, AScanLetGoKeepsItsGenerationWhileTheArchiveIsAsItWas) {
  struct Case {
    const char* name;
    std::function<void(ThreeRecordings&, const std::filesystem::path& index)> change;
    bool sameWhenChecked;
    bool sameWhenScanned;
    bool quiet = false;
  };
  const std::vector<Case> cases = {
      {"nothing changed", [](auto&, auto&) {}, true, true},
      {"the index removed", [](auto&, auto& index) { std::filesystem::remove(index); }, true, false},
      {"the index damaged", [](auto&, auto& index) { writeFile(index, "damaged"); }, true, false},
      {"the audio rewritten with its size",
       [](auto& t, auto&) { writeFile(t.root / "2025/03/rec1/audio.ogg", "OggX"); }, false, false},
      {"the audio removed",
       [](auto& t, auto&) { std::filesystem::remove(t.root / "2025/03/rec2/audio.ogg"); }, false, false},
      {"a manifest rewritten in place",
       [](auto& t, auto&) {
         keepModified(t.manifestOf("rec3"), [&] { t.rename("rec3", "Recording REC3"); });
       },
       false, false, true},
      {"a folder added",
       [](auto& t, auto&) {
         putRecording(t.root, "2025/04/rec4", recordingManifest("rec4", at("2025-04-01T08:00:00Z")));
       },
       false, false},
      {"a folder removed", [](auto& t, auto&) { std::filesystem::remove_all(t.root / "2025/03/rec2"); },
       false, false},
  };
  // Each case on an archive of its own, all settled at once: the index
  // keeps only manifests settled when read.
  struct Run {
    ThreeRecordings archive;
    test::TempDir support;
    ArchiveScanCache scans{support / "scan-index"};
    ArchiveScanCache::Scanned first;
  };
  std::vector<std::unique_ptr<Run>> runs;
  for (std::size_t made = 0; made < cases.size(); ++made) runs.push_back(std::make_unique<Run>());
  std::this_thread::sleep_for(ArchiveScanCache::settleTime + std::chrono::milliseconds(200));
  for (const auto& run : runs) {
    run->first = run->scans.scanned(run->archive.archive);
    ASSERT_FALSE(run->scans.releaseIfUnusedFor(std::chrono::milliseconds(0)));
  }
  // So that a rewrite gives its file another modification time.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  for (std::size_t index = 0; index < cases.size(); ++index)
    cases[index].change(runs[index]->archive, runs[index]->support / "scan-index");
  // A file changed a moment ago makes a new scan at every scan until then.
  test::letChangesSettle();
  for (std::size_t index = 0; index < cases.size(); ++index) {
    const auto& c = cases[index];
    auto& [archive, support, scans, first] = *runs[index];
    if (c.quiet && !test::quietChangesShow(archive.root.path())) continue;
    const auto read = scans.manifestsRead();
    const auto checked = scans.check(archive.archive);
    EXPECT_EQ(checked.generation == first.generation, c.sameWhenChecked) << c.name;
    // Only a changed archive is scanned for a check.
    EXPECT_EQ(checked.scan == nullptr, c.sameWhenChecked) << c.name;
    if (checked.scan) {
      EXPECT_EQ(*checked.scan, archive.archive.scan()) << c.name;
    }
    const auto scanned = scans.scanned(archive.archive);
    EXPECT_EQ(scanned.generation == first.generation, c.sameWhenScanned) << c.name;
    EXPECT_EQ(*scanned.scan, archive.archive.scan()) << c.name;
    if (c.sameWhenScanned) {
      EXPECT_EQ(scans.manifestsRead(), read) << c.name;
    }
    // Kept again: handed out as it is.
    const auto again = scans.check(archive.archive);
    EXPECT_EQ(again.scan, scanned.scan) << c.name;
    EXPECT_EQ(again.generation, scanned.generation) << c.name;
  }
}

// A broken manifest is read again at every scan, and gives the index
// nothing to keep: it is not written out again for it.
TEST(ArchiveScanCacheTest, ABrokenManifestReadAtEveryScanDoesNotRewriteTheIndex) {
  ThreeRecordings archive;
  writeFile(archive.manifestOf("rec1"), "{");
  std::this_thread::sleep_for(ArchiveScanCache::settleTime + std::chrono::milliseconds(200));
  test::TempDir support;
  const auto index = support / "scan-index";
  ArchiveScanCache running(index);
  running.scan(archive.archive);
  struct stat kept {};
  ASSERT_EQ(::stat(index.c_str(), &kept), 0);
  for (int again = 0; again < 3; ++again) EXPECT_EQ(*running.scan(archive.archive), archive.archive.scan());
  struct stat now {};
  ASSERT_EQ(::stat(index.c_str(), &now), 0);
  EXPECT_EQ(now.st_ino, kept.st_ino);
}

// Readers of an unchanged archive share one scan; any change, also one the
// manifests do not show, makes a new one.
TEST(ArchiveScanCacheTest, AnUnchangedArchiveHandsOutTheSameScan) {
  struct Case {
    const char* name;
    std::function<void(ThreeRecordings&)> change;
    bool shared;
    bool quiet = false;
  };
  const std::vector<Case> cases = {
      {"nothing changed", [](auto&) {}, true},
      {"the audio rewritten with its size",
       [](auto& t) { writeFile(t.root / "2025/03/rec1/audio.ogg", "OggX"); }, false},
      {"the audio rewritten with its size and modification time",
       [](auto& t) {
         const auto audio = t.root / "2025/03/rec1/audio.ogg";
         keepModified(audio, [&] { writeFile(audio, "OggX"); });
       },
       false, true},
      {"the audio removed", [](auto& t) { std::filesystem::remove(t.root / "2025/03/rec2/audio.ogg"); },
       false},
      {"an empty folder added", [](auto& t) { std::filesystem::create_directories(t.root / "2025/03/rec4"); },
       false},
      {"a manifest rewritten in place",
       [](auto& t) { keepModified(t.manifestOf("rec3"), [&] { t.rename("rec3", "Recording REC3"); }); },
       false, true},
  };
  for (const auto& c : cases) {
    ThreeRecordings archive;
    if (c.quiet && !test::quietChangesShow(archive.root.path())) continue;
    ArchiveScanCache scans;
    // Files written a moment ago may change again unseen within the clock's tick.
    test::letChangesSettle();
    const auto first = scans.scan(archive.archive);
    // So that a rewrite gives its file another modification time.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    c.change(archive);
    const auto second = scans.scan(archive.archive);
    EXPECT_EQ(second == first, c.shared) << c.name;
    EXPECT_EQ(*second, archive.archive.scan()) << c.name;
    // And at the scan after, whether it shares the second or not.
    EXPECT_EQ(*scans.scan(archive.archive), archive.archive.scan()) << c.name;
  }
}

// Scans asked for while another runs wait for it; the first of them to go
// on looks at the archive again, since that scan may have begun before
// their change, and the others take what it found: it began after they
// were asked for.
TEST(ArchiveScanCacheTest, ScansWaitingBehindAnotherTakeTheLookOfTheFirstOfThem) {
  ThreeRecordings archive;
  ArchiveScanCache scans;
  test::letChangesSettle();
  if (const FileDescriptor unnamed(::open(archive.root.path().c_str(), O_TMPFILE | O_WRONLY, 0600));
      !unnamed.isOpen())
    GTEST_SKIP() << "the volume refuses unnamed files: the look at its clock opens none to hold";
  OpenGate gate(archive.root.path());
  if (gate.skipReason()) GTEST_SKIP() << *gate.skipReason();
  std::vector<std::shared_ptr<const ArchiveScan>> found(4);
  std::vector<std::thread> threads;
  threads.emplace_back([&] { found[0] = scans.scan(archive.archive); });
  // The first scan holds the cache, at its look at the archive's clock.
  gate.awaitHeld();
  for (std::size_t waiting = 1; waiting < found.size(); ++waiting)
    threads.emplace_back([&, waiting] { found[waiting] = scans.scan(archive.archive); });
  // Time for each to ask and wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  gate.release();
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(gate.opens(), 2) << "the first scan's look and one look after it";
  for (const auto& scan : found) EXPECT_EQ(scan, found[0]);
  EXPECT_EQ(scans.manifestsRead(), 3u);
}

// Where the file system keeps whole seconds, audio rewritten within the
// second of the last scan keeps its size and times: the scan is not handed
// out again.
TEST(ArchiveScanCacheOnWholeSecondsTest, AudioRewrittenWithinTheSecondOfTheScanMakesANewScan) {
  test::WholeSecondFileSystem volume;
  if (volume.skipReason()) GTEST_SKIP() << *volume.skipReason();
  const Archive archive(volume / "archive", "UTC");
  auto manifest = recordingManifest("rec1", start);
  manifest.audio = AudioEntry{"audio.ogg", 4, std::nullopt, std::string(64, 'a')};
  const auto audio = volume / "archive/2025/03/rec1/audio.ogg";
  for (int attempt = 1;; ++attempt) {
    ArchiveScanCache scans;
    test::waitForNextSecond();
    writeFile(volume / "archive/2025/03/rec1" / Manifest::fileName, manifest.encoded());
    writeFile(audio, "OggS");
    const auto first = scans.scan(archive);
    const auto seen = first->recordings.at("rec1").audioFile;
    writeFile(audio, "OggX");
    if (FileStatus::at(audio) == seen) {
      EXPECT_NE(scans.scan(archive), first);
      break;
    }
    // A slow machine let the second pass; the rewrite showed.
    ASSERT_LT(attempt, 5) << "the rewrite never fell within the second of the scan";
  }
}

// A manifest that settled is known by its file's stamp alone; a rewrite
// that keeps its size and modification time still changes the stamp.
TEST(ArchiveScanCacheTest, SettledManifestRewrittenInPlaceIsReadAgain) {
  ThreeRecordings archive;
  if (!test::quietChangesShow(archive.root.path())) GTEST_SKIP() << test::quietChangesUnseen;
  ArchiveScanCache cache;
  std::this_thread::sleep_for(ArchiveScanCache::settleTime + std::chrono::milliseconds(200));
  cache.scan(archive.archive);
  cache.scan(archive.archive);
  EXPECT_EQ(cache.manifestsRead(), 3u);
  keepModified(archive.manifestOf("rec1"), [&] { archive.rename("rec1", "Recording REC1"); });
  const auto scan = *cache.scan(archive.archive);
  EXPECT_EQ(scan, archive.archive.scan());
  EXPECT_EQ(scan.recordings.at("rec1").manifest.name, "Recording REC1");
  EXPECT_EQ(cache.manifestsRead(), 4u);
}

TEST(ArchiveScanCacheTest, AnotherArchiveIsScannedAfresh) {
  ThreeRecordings first;
  ArchiveScanCache cache;
  cache.scan(first.archive);
  test::TempDir other;
  putRecording(other, "2025/03/only", recordingManifest("only", start));
  const Archive second(other.path(), "UTC");
  EXPECT_EQ(*cache.scan(second), second.scan());
  EXPECT_EQ(*cache.scan(first.archive), first.archive.scan());
  EXPECT_EQ(cache.manifestsRead(), 7u);
}

// A volume that refuses unnamed files (exFAT, FAT) is not written at every
// look: scans and the status's checks leave the archive's folders as they
// were, and still find a change.
TEST(ArchiveScanCacheOnExFatTest, ScansAndChecksWriteNothingIntoTheArchive) {
  test::ExFatFileSystem volume;
  if (volume.skipReason()) GTEST_SKIP() << *volume.skipReason();
  const Archive archive(volume / "archive", "UTC");
  const auto folder = volume / "archive/2025/03/rec1";
  writeFile(folder / Manifest::fileName, recordingManifest("rec1", start).encoded());
  test::letChangesSettle(volume.root());
  const FileDescriptor watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  ASSERT_TRUE(watch.isOpen());
  constexpr auto entriesChanged = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
  for (const auto& watched : {volume / "archive", folder})
    ASSERT_GE(::inotify_add_watch(watch.get(), watched.c_str(), entriesChanged), 0);
  const auto entryChanges = [&] {
    alignas(inotify_event) char buffer[4096];
    std::size_t changes = 0;
    for (auto length = ::read(watch.get(), buffer, sizeof buffer); length > 0;
         length = ::read(watch.get(), buffer, sizeof buffer))
      for (auto at = 0; at < length;
           at += static_cast<int>(sizeof(inotify_event) + reinterpret_cast<inotify_event*>(buffer + at)->len))
        ++changes;
    return changes;
  };

  ArchiveScanCache scans;
  const auto first = scans.scanned(archive);
  for (int check = 0; check < 5; ++check) EXPECT_EQ(scans.check(archive).generation, first.generation);
  EXPECT_EQ(entryChanges(), 0u) << "a look at the volume's clock made a file in the archive";

  auto renamed = recordingManifest("rec1", start);
  renamed.name = "Recording Renamed";
  writeFile(folder / Manifest::fileName, renamed.encoded());
  EXPECT_EQ(scans.scanned(archive).scan->recordings.at("rec1").manifest.name, "Recording Renamed");
}

// On a mount whose clock lags the system's, a manifest just written looks a
// minute old by the system's clock. Only the file system's own moment tells
// that a rewrite within its timestamp step, which keeps every stamp, may
// still follow: the next scan compares the manifest by its bytes.
TEST(ArchiveScanCacheOnALaggingClockTest, AManifestJustWrittenIsComparedByItsBytes) {
  test::LaggingFileSystem volume;
  if (volume.skipReason()) GTEST_SKIP() << *volume.skipReason();
  const Archive archive(volume / "archive", "UTC");
  auto manifest = recordingManifest("rec1", start);
  manifest.audio = AudioEntry{"audio.ogg", 4, std::nullopt, std::string(64, 'a')};
  const auto folder = volume / "archive/2025/03/rec1";
  const auto file = folder / Manifest::fileName;
  writeFile(file, manifest.encoded());
  writeFile(folder / "audio.ogg", "OggS");
  ArchiveScanCache scans;
  ASSERT_EQ(scans.scan(archive)->recordings.at("rec1").manifest.name, manifest.name);

  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  manifest.name = std::string(manifest.name.size(), 'x');
  keepModified(file, [&] { writeFile(file, manifest.encoded()); });
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  ASSERT_EQ(FileStamp::of(after), FileStamp::of(before)) << "the rewrite did not keep the stamps";
  EXPECT_EQ(scans.scan(archive)->recordings.at("rec1").manifest.name, manifest.name);
}


// A reader that shows the archive takes the last look for its own while the
// watch saw no change since it began; one that acts on the files looks at
// them. A change through a link from outside the archive is one no watch
// of its folders sees.
TEST(ArchiveScanCacheTest, AReaderThatShowsTheArchiveTakesTheLastLookWhileTheWatchSawNoChange) {
  ThreeRecordings recordings;
  test::TempDir outside;
  std::error_code linked;
  std::filesystem::create_hard_link(recordings.root / "2025/03/rec1/audio.ogg", outside / "audio.ogg",
                                    linked);
  if (linked) GTEST_SKIP() << "no hard links on this volume: " << linked.message();
  test::letChangesSettle(recordings.root.path());
  ArchiveScanCache watched(ArchiveScanCache::Watching::on);
  ArchiveScanCache unwatched;
  constexpr auto shows = ArchiveScanCache::Reader::shows;
  const auto watchedFirst = watched.scanned(recordings.archive);
  const auto unwatchedFirst = unwatched.scanned(recordings.archive);

  writeFile(outside / "audio.ogg", "OggS, longer");
  const auto now = std::chrono::steady_clock::now();
  EXPECT_EQ(watched.check(recordings.archive, now, shows).generation, watchedFirst.generation);
  EXPECT_EQ(watched.scanned(recordings.archive, now, nullptr, shows).scan, watchedFirst.scan);
  EXPECT_NE(unwatched.check(recordings.archive, now, shows).generation, unwatchedFirst.generation);
  EXPECT_NE(watched.scanned(recordings.archive).generation, watchedFirst.generation);
}

// Any change the watch sees, in a recording's folder or in the folders that
// hold them, a reader that shows the archive sees at its next look.
TEST(ArchiveScanCacheTest, AChangeTheWatchSeesIsShownAtOnce) {
  const auto put = [](ThreeRecordings& archive, const std::string& relative) {
    auto manifest = recordingManifest("rec4", start);
    putRecording(archive.root, relative, manifest);
  };
  const struct {
    const char* change;
    std::function<void(ThreeRecordings&)> make;
    std::set<std::string> ids;
  } cases[] = {
      {"a manifest rewritten", [](ThreeRecordings& archive) { archive.rename("rec1", "Other"); },
       {"rec1", "rec2", "rec3"}},
      {"an audio file replaced",
       [](ThreeRecordings& archive) {
         const auto audio = archive.root / "2025/03/rec2/audio.ogg";
         writeFile(audio.string() + ".new", "OggS, again");
         std::filesystem::rename(audio.string() + ".new", audio);
       },
       {"rec1", "rec2", "rec3"}},
      {"a recording added in its month", [&](ThreeRecordings& archive) { put(archive, "2025/03/rec4"); },
       {"rec1", "rec2", "rec3", "rec4"}},
      {"a recording in a new month", [&](ThreeRecordings& archive) { put(archive, "2025/04/rec4"); },
       {"rec1", "rec2", "rec3", "rec4"}},
      {"a recording in a new year", [&](ThreeRecordings& archive) { put(archive, "2026/01/rec4"); },
       {"rec1", "rec2", "rec3", "rec4"}},
      {"a recording removed",
       [](ThreeRecordings& archive) { std::filesystem::remove_all(archive.root / "2025/03/rec2"); },
       {"rec1", "rec3"}},
  };
  constexpr auto shows = ArchiveScanCache::Reader::shows;
  for (const auto& kind : cases) {
    SCOPED_TRACE(kind.change);
    ThreeRecordings recordings;
    ArchiveScanCache cache(ArchiveScanCache::Watching::on);
    const auto first = cache.scanned(recordings.archive);
    ASSERT_EQ(cache.check(recordings.archive, std::chrono::steady_clock::now(), shows).generation,
              first.generation);
    kind.make(recordings);
    const auto shown = cache.scanned(recordings.archive, std::chrono::steady_clock::now(), nullptr, shows);
    EXPECT_NE(shown.generation, first.generation);
    std::set<std::string> ids;
    for (const auto& [id, recording] : shown.scan->recordings) ids.insert(id);
    EXPECT_EQ(ids, kind.ids);
    if (kind.ids.contains("rec1")) {
      EXPECT_EQ(shown.scan->recordings.at("rec1").manifest.name,
                Archive::readManifest(recordings.manifestOf("rec1").parent_path()).name);
    }
    // The look after the change watches what it found: a change after it is seen as well.
    putRecording(recordings.root, "2025/03/rec5", recordingManifest("rec5", start));
    const auto next = cache.scanned(recordings.archive, std::chrono::steady_clock::now(), nullptr, shows);
    EXPECT_NE(next.generation, shown.generation);
    EXPECT_TRUE(next.scan->recordings.contains("rec5"));
  }
}

} // namespace
} // namespace velmora

// Times the status snapshot of archives of 1,000 and 10,000 recordings (or
// of the sizes given as arguments) against the archive scan. The snapshot
// reads everything a used installation holds: the state file, the login and
// the key files; with the storage on, also the storage state that records
// every file of every recording, and each of those files' status (one call
// per file, as the storage status is defined). Two cases:
// - cold, as the first snapshot of a process: no scan and no storage state
//   kept yet, against a scan of the archive (and, without the storage, as
//   information);
// - repeated on an unchanged archive and storage state, as the application
//   takes it after each job: the last scan and storage state kept, and the
//   looks at the recordings' other files while their folders are watched,
//   against the kept scan alone, which still lists every folder and looks
//   at every manifest and audio file.
// As information, the floor of the cold snapshot with the storage: the scan,
// one call for the status of each other file the storage status compares,
// and a bare parse of the storage state, each at its cheapest round.
// The fixture is older than any file system's timestamp step before it is
// timed, as an archive is between syncs. All run on this thread with a warm
// cache; the cheapest round of each counts. Last lines: "ratio repeated
// <repeated snapshot time with the storage / kept scan time>", then "ratio
// <cold snapshot time with the storage / scan time>" of the last size.
//
// What keeping the looks saves: the repeated snapshot with the looks kept
// (the folders watched) against the same snapshot with the looks taken
// again (the scan and the storage state still kept), in alternating rounds,
// on a warm page cache and on a cold one (`echo 3 >
// /proc/sys/vm/drop_caches` before each, as root; skipped where refused),
// as the minimum, median and maximum of the rounds.

#include "ArchiveFixture.h"

#include "core/archive/ArchiveScanCache.h"
#include "core/archive/RacyClean.h"
#include "core/bucket/BucketFiles.h"
#include "core/foundation/SerdeJSON.h"
#include "core/plaud/TokenStore.h"
#include "core/settings/Config.h"
#include "core/settings/StateStore.h"
#include "core/status/ArchiveLooksCache.h"
#include "core/status/Snapshot.h"
#include "core/status/StorageStateCache.h"

#include <fcntl.h>
#include <simdjson.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace {

using namespace velmora;
using namespace velmora::bench;

constexpr int rounds = 7;
constexpr int coldRounds = 5;

Config usedConfig(const test::TempDir& dir) {
  auto config = Config::defaults(dir / "home", dir / "support");
  auto& storage = config.settings.storage;
  storage.endpoint = "https://s3.example.com";
  storage.bucket = "archive";
  config.settings.processing.cleanupModel = ModelChoice{ModelProvider::anthropic, "claude-sonnet-4"};
  config.settings.processing.summaryModel = ModelChoice{ModelProvider::anthropic, "claude-sonnet-4"};
  return config;
}

// None for a file the manifest names that is not there, such as the edits.
std::optional<BucketState::FileRecord> recordOf(const std::filesystem::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return std::nullopt;
  return BucketState::FileRecord{"etag", std::string(64, 'a'), static_cast<std::int64_t>(info.st_size),
                                 static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 +
                                     info.st_mtim.tv_nsec / 1'000'000};
}

// Every file of every recording copied to the storage, as a pass leaves it.
void writeStorageState(const Config& config, const ArchiveScan& scan) {
  auto state = BucketState::empty(config.storagePlace());
  for (const auto& [id, recording] : scan.recordings)
    for (const auto& name : BucketFiles::names(recording.manifest))
      if (auto record = recordOf(recording.dir / name)) state.recordings[id][name] = *record;
  test::writeFile(config.paths.storageState(), SerdeJSON::encodePretty(state));
}

void writeSupportFiles(const Config& config, Timestamp now) {
  AppState state;
  state.lastRun =
      RunSummary{now - std::chrono::hours(1), now - std::chrono::minutes(59), {{"download", 3}}, {}, 0};
  StateStore(config.paths.state()).save(state);
  TokenStore(config.paths.tokens()).save({"access", "refresh", "Bearer", now.milliseconds()});
  test::writeFile(config.paths.appSupport / "elevenlabs.key", "sk-elevenlabs\n");
  test::writeFile(config.paths.appSupport / "anthropic.key", "sk-anthropic\n");
  test::writeFile(config.paths.storageKey(), "AKID\nsecret\n");
}

// The files the storage status compares beyond the manifest and the audio
// file, which the scan looks at: each looked at from an open handle on the
// folder that holds its recording's, as bare as a look can be.
class StoredFileLooks {
public:
  explicit StoredFileLooks(const ArchiveScan& scan) {
    for (const auto& [id, recording] : scan.recordings) {
      const auto parent = handleOf(recording.dir.parent_path());
      const auto folder = recording.dir.filename().string();
      for (const auto& name : BucketFiles::names(recording.manifest))
        if (name != Manifest::fileName && name != recording.manifest.audio->file)
          files_.emplace_back(parent, folder + "/" + name);
    }
  }
  StoredFileLooks(const StoredFileLooks&) = delete;
  StoredFileLooks& operator=(const StoredFileLooks&) = delete;
  ~StoredFileLooks() {
    for (const auto& [path, handle] : parents_) ::close(handle);
  }

  // The files that exist.
  std::size_t look() const {
    std::size_t found = 0;
    struct stat status {};
    for (const auto& [parent, path] : files_) found += ::fstatat(parent, path.c_str(), &status, 0) == 0;
    return found;
  }

private:
  int handleOf(const std::filesystem::path& folder) {
    auto& handle = parents_[folder];
    if (handle == 0) handle = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0) throw std::runtime_error("cannot open " + folder.string());
    return handle;
  }

  std::map<std::filesystem::path, int> parents_;
  std::vector<std::pair<int, std::string>> files_;
};

// Reads and parses the storage state with a parser of its own, decoding nothing.
bool parseStorageState(const std::filesystem::path& file) {
  simdjson::dom::parser parser;
  return parser.load(file.string()).is_object();
}

double lastRepeatedRatio = 0;

// The costs of one case over the rounds.
struct Rounds {
  std::vector<Cost> costs;

  static double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const auto middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
  }
  std::vector<double> processor() const {
    std::vector<double> values;
    for (const auto& cost : costs) values.push_back(cost.processor());
    return values;
  }
  std::vector<double> wall() const {
    std::vector<double> values;
    for (const auto& cost : costs) values.push_back(cost.wall);
    return values;
  }
  static void printSpread(const char* what, const std::vector<double>& values) {
    const auto [least, most] = std::minmax_element(values.begin(), values.end());
    std::printf("  %s %.1f / %.1f / %.1f ms\n", what, *least * 1e3, median(values) * 1e3, *most * 1e3);
  }
  void print(const char* name) const {
    std::printf("%s, min / median / max of %zu rounds:\n", name, costs.size());
    printSpread("processor", processor());
    printSpread("wall", wall());
  }
};

// The share of the figure without the kept looks that keeping them saves, by medians.
void printSaving(const char* page, const Rounds& kept, const Rounds& again) {
  const auto share = [](const std::vector<double>& kept, const std::vector<double>& again) {
    return 100 * (1 - Rounds::median(kept) / Rounds::median(again));
  };
  std::printf("keeping the looks saves the repeated snapshot, %s: %.0f%% processor, %.0f%% wall\n", page,
              share(kept.processor(), again.processor()), share(kept.wall(), again.wall()));
}

// The processor time of the cold snapshot with the storage over that of the scan.
double measure(int recordings) {
  test::TempDir dir;
  const auto config = usedConfig(dir);
  auto withStorage = config;
  withStorage.settings.storage.enabled = true;
  const Archive archive(config.paths.archive, "UTC");
  const auto now = at("2025-06-10T12:00:00Z");
  std::printf("making %d recordings in %s\n", recordings, config.paths.archive.c_str());
  makeArchive(archive, recordings, derivedFiles);
  writeStorageState(withStorage, archive.scan());
  writeSupportFiles(config, now);
  std::this_thread::sleep_for(
      std::max<std::chrono::nanoseconds>(ArchiveScanCache::settleTime, RacyClean::longestStep) +
      std::chrono::milliseconds(200));

  std::optional<Snapshot> plain;
  std::optional<Snapshot> cold;
  std::optional<Snapshot> repeated;
  std::size_t scanned = 0;
  std::size_t kept = 0;
  ArchiveScanCache keptScans;
  // Watched, as the application's scans are.
  ArchiveScanCache snapshotScans(ArchiveScanCache::Watching::on);
  StorageStateCache snapshotStates;
  ArchiveLooksCache snapshotLooks(snapshotScans);
  const auto loadPlain = [&] { plain = Snapshot::load(config, now, {}, "UTC"); };
  const auto loadCold = [&] {
    ArchiveScanCache scans;
    StorageStateCache states;
    ArchiveLooksCache looks;
    cold = Snapshot::load(withStorage, now, {}, "UTC", scans, states, looks);
  };
  const auto loadRepeated = [&] {
    repeated = Snapshot::load(withStorage, now, {}, "UTC", snapshotScans, snapshotStates, snapshotLooks);
  };
  std::optional<Snapshot> lookedAgain;
  const auto loadLookingAgain = [&] {
    ArchiveLooksCache looks;
    lookedAgain = Snapshot::load(withStorage, now, {}, "UTC", snapshotScans, snapshotStates, looks);
  };
  const StoredFileLooks storedFiles(archive.scan());
  std::size_t storedFilesFound = 0;
  bool stateParsed = false;
  const auto lookAtStoredFiles = [&] { storedFilesFound = storedFiles.look(); };
  const auto parseState = [&] { stateParsed = parseStorageState(withStorage.paths.storageState()); };
  const auto scan = [&] { scanned = archive.scan().recordings.size(); };
  const auto keptScan = [&] { kept = keptScans.scan(archive)->recordings.size(); };
  // Warm the cache and what is kept, then alternate.
  threadCost(loadPlain);
  threadCost(loadCold);
  threadCost(loadRepeated);
  threadCost(loadLookingAgain);
  threadCost(scan);
  threadCost(keptScan);
  threadCost(lookAtStoredFiles);
  threadCost(parseState);
  const auto manifestsRead = snapshotScans.manifestsRead() + keptScans.manifestsRead();
  if (scanned != static_cast<std::size_t>(recordings) || kept != scanned ||
      plain->archive.transcripts != recordings || plain->storage || cold->storage->stored != recordings ||
      repeated != cold || lookedAgain != cold ||
      storedFilesFound != static_cast<std::size_t>(recordings) * derivedFiles.size() || !stateParsed)
    throw std::runtime_error("the fixture is not what the benchmark expects");
  Cost plainBest;
  Cost coldBest;
  Cost repeatedBest;
  Cost scanBest;
  Cost keptBest;
  Cost looksBest;
  Cost parseBest;
  Rounds keptWarm;
  Rounds againWarm;
  for (int round = 0; round < rounds; ++round) {
    plainBest.keepBest(threadCost(loadPlain));
    coldBest.keepBest(threadCost(loadCold));
    const auto repeatedCost = threadCost(loadRepeated);
    repeatedBest.keepBest(repeatedCost);
    keptWarm.costs.push_back(repeatedCost);
    againWarm.costs.push_back(threadCost(loadLookingAgain));
    scanBest.keepBest(threadCost(scan));
    keptBest.keepBest(threadCost(keptScan));
    looksBest.keepBest(threadCost(lookAtStoredFiles));
    parseBest.keepBest(threadCost(parseState));
  }
  // On a cold page cache, each case first in turn.
  Rounds keptCold;
  Rounds againCold;
  bool coldPage = true;
  for (int round = 0; round < coldRounds && coldPage; ++round) {
    for (int turn = 0; turn < 2 && coldPage; ++turn) {
      coldPage = dropCaches();
      const bool kept = (round + turn) % 2 == 0;
      if (coldPage && kept) keptCold.costs.push_back(threadCost(loadRepeated));
      if (coldPage && !kept) againCold.costs.push_back(threadCost(loadLookingAgain));
    }
  }
  if (repeated != cold || lookedAgain != cold) throw std::runtime_error("a repeated snapshot differs");
  if (snapshotScans.manifestsRead() + keptScans.manifestsRead() != manifestsRead ||
      snapshotStates.decodes() != 1)
    throw std::runtime_error("the kept scan or storage state was read again");
  std::printf("looks at the recordings' files in %zu repeated snapshots with the looks kept: %llu\n",
              rounds + 1 + keptCold.costs.size(),
              static_cast<unsigned long long>(snapshotLooks.looksTaken()));
  print("snapshot without storage, cold", plainBest, recordings);
  print("snapshot with storage, cold", coldBest, recordings);
  print("scan", scanBest, recordings);
  print("snapshot with storage, repeated", repeatedBest, recordings);
  print("kept scan", keptBest, recordings);
  keptWarm.print("snapshot with storage, repeated, looks kept, warm");
  againWarm.print("snapshot with storage, repeated, looks taken again, warm");
  printSaving("warm", keptWarm, againWarm);
  if (coldPage) {
    keptCold.print("snapshot with storage, repeated, looks kept, cold page cache");
    againCold.print("snapshot with storage, repeated, looks taken again, cold page cache");
    printSaving("cold", keptCold, againCold);
  } else {
    std::printf("cold page cache not measured: /proc/sys/vm/drop_caches refused the write\n");
  }
  print("floor: the looks at the stored files", looksBest, recordings);
  print("floor: a parse of the storage state", parseBest, recordings);
  std::printf("ratio floor of the cold snapshot with storage at %d recordings %.2f\n", recordings,
              (scanBest.processor() + looksBest.processor() + parseBest.processor()) / scanBest.processor());
  std::printf("ratio without storage %.2f\n", plainBest.processor() / scanBest.processor());
  lastRepeatedRatio = repeatedBest.processor() / keptBest.processor();
  std::printf("ratio repeated at %d recordings %.2f\n", recordings, lastRepeatedRatio);
  const double ratio = coldBest.processor() / scanBest.processor();
  std::printf("ratio cold at %d recordings %.2f\n", recordings, ratio);
  return ratio;
}

} // namespace

int main(int argc, char** argv) {
  return measureSizes(argc, argv, [](int recordings) {
    const double ratio = measure(recordings);
    std::printf("ratio repeated %.2f\n", lastRepeatedRatio);
    return ratio;
  });
}

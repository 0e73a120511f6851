// Times the status snapshot of archives of 1,000 and 10,000 recordings (or
// of the sizes given as arguments) against the archive scan alone, which the
// snapshot makes once. The snapshot reads
// everything a used installation holds: the state file, the login and the
// key files; with the storage on, also the storage state that records every
// file of every recording, and each of those files' status (one call per
// file, as the storage status is defined). It is timed without and with the
// storage. All run on this thread with a warm cache; the cheapest round of
// each counts. Last line: "ratio <snapshot time with the storage / scan
// time>" of the last size.

#include "ArchiveFixture.h"

#include "core/bucket/BucketFiles.h"
#include "core/foundation/SerdeJSON.h"
#include "core/plaud/TokenStore.h"
#include "core/settings/Config.h"
#include "core/settings/StateStore.h"
#include "core/status/Snapshot.h"

#include <sys/stat.h>

#include <stdexcept>

namespace {

using namespace velmora;
using namespace velmora::bench;

constexpr int rounds = 7;

const std::map<std::string, std::string> derivedFiles = {{"transcript.md", "# Weekly sync\n"},
                                                         {".transcript.json", "{\"words\": []}"},
                                                         {".transcript.clean.json", "{}"},
                                                         {"summary.md", "## Summary\n"}};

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
  test::writeFile(config.paths.storageState(), SerdeJSON::encodePretty(state, false));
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

// The processor time of the snapshot with the storage over that of the scan.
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

  std::optional<Snapshot> plain;
  std::optional<Snapshot> full;
  std::size_t scanned = 0;
  const auto loadPlain = [&] { plain = Snapshot::load(config, now, {}, "UTC"); };
  const auto loadFull = [&] { full = Snapshot::load(withStorage, now, {}, "UTC"); };
  const auto scan = [&] { scanned = archive.scan().recordings.size(); };
  // Warm the cache, then alternate.
  threadCost(loadPlain);
  threadCost(loadFull);
  threadCost(scan);
  if (scanned != static_cast<std::size_t>(recordings) || plain->archive.transcripts != recordings ||
      plain->storage || full->storage->stored != recordings)
    throw std::runtime_error("the fixture is not what the benchmark expects");
  Cost plainBest;
  Cost fullBest;
  Cost scanBest;
  for (int round = 0; round < rounds; ++round) {
    plainBest.keepBest(threadCost(loadPlain));
    fullBest.keepBest(threadCost(loadFull));
    scanBest.keepBest(threadCost(scan));
  }
  print("snapshot without storage", plainBest, recordings);
  print("snapshot with storage", fullBest, recordings);
  print("scan", scanBest, recordings);
  std::printf("ratio without storage %.2f\n", plainBest.processor() / scanBest.processor());
  const double ratio = fullBest.processor() / scanBest.processor();
  std::printf("ratio at %d recordings %.2f\n", recordings, ratio);
  return ratio;
}

} // namespace

int main(int argc, char** argv) { return measureSizes(argc, argv, measure); }

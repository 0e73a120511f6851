// Times a full scan of archives of 1,000 and 10,000 recordings (or of the
// sizes given as arguments) against two references over the same tree, all
// with a warm cache: `find <root> -name .manifest.json`, which reads the
// folders only, and the read floor, which in this same process lists the
// folders and opens and reads every manifest, and does nothing else. As
// information, the floor of any scan that makes the scan's checks: the read
// floor, and for each manifest a look at its audio file and a bare parse of
// its text, nothing decoded or kept. The first scan in a fresh process,
// which pays the first touch of its memory as a launch does, is measured
// against the read floor in a fresh process, and so is the first scan of a
// launch: one that starts from the scan index the last run kept, checking
// each manifest's and audio file's status. What a scan found is freed
// outside its timing: a launch keeps it. The archive is written with the
// archive's own placing and manifest writer. Everything runs on one thread,
// so its processor time (user and system) is its time on an idle machine,
// and it stays put when other work shares the machine.
// Last line: "ratio <scan time / read floor time>" of the last size.

#include "ArchiveFixture.h"

#include "core/archive/ArchiveScanCache.h"
#include "core/foundation/FileDescriptor.h"

#include <dirent.h>
#include <fcntl.h>
#include <simdjson.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

extern char** environ;

namespace {

using namespace velmora;
using namespace velmora::bench;
using Clock = std::chrono::steady_clock;

constexpr int rounds = 7;
constexpr std::string_view freshOption = "--fresh";

Cost findCost(const std::filesystem::path& root) {
  const std::string rootText = root.string();
  char* argv[] = {const_cast<char*>("find"), const_cast<char*>(rootText.c_str()), const_cast<char*>("-name"),
                  const_cast<char*>(".manifest.json"), nullptr};
  return childCost(argv);
}

// The visible subfolders of an open folder, as the scan takes them.
std::vector<std::string> subfolderNames(int folder) {
  std::vector<std::string> names;
  DIR* directory = ::fdopendir(::dup(folder));
  if (!directory) throw std::runtime_error("cannot list a folder");
  while (const dirent* entry = ::readdir(directory))
    if (entry->d_name[0] != '.' && entry->d_type == DT_DIR) names.emplace_back(entry->d_name);
  ::closedir(directory);
  return names;
}

// Lists the year, month and recording folders and reads every manifest
// whole into one buffer, handing each to `check` with its month folder and
// recording folder's name; gives the number of manifests read.
template <typename Check> std::size_t readManifests(const std::filesystem::path& root, Check check) {
  static std::vector<char> buffer(1024 * 1024);
  std::size_t read = 0;
  const FileDescriptor rootFolder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (const auto& year : subfolderNames(rootFolder.get())) {
    const FileDescriptor yearFolder(
        ::openat(rootFolder.get(), year.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const auto& month : subfolderNames(yearFolder.get())) {
      const FileDescriptor monthFolder(
          ::openat(yearFolder.get(), month.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      for (const auto& recording : subfolderNames(monthFolder.get())) {
        const FileDescriptor manifest(
            ::openat(monthFolder.get(), (recording + "/.manifest.json").c_str(), O_RDONLY | O_CLOEXEC));
        std::size_t filled = 0;
        ssize_t got = 0;
        while ((got = ::read(manifest.get(), buffer.data() + filled, buffer.size() - filled)) > 0)
          filled += static_cast<std::size_t>(got);
        check(monthFolder.get(), recording, std::string_view(buffer.data(), filled));
        ++read;
      }
    }
  }
  return read;
}

std::size_t readFloor(const std::filesystem::path& root) {
  return readManifests(root, [](int, const std::string&, std::string_view) {});
}

// The read floor with what no scan can leave out: the status of the audio
// file (every fixture's is "audio.ogg") and a parse of the text, whose
// buffer leaves the parser's padding beyond it.
std::size_t checkedFloor(const std::filesystem::path& root) {
  static simdjson::dom::parser parser;
  return readManifests(root, [](int monthFolder, const std::string& recording, std::string_view text) {
    struct stat audio {};
    if (::fstatat(monthFolder, (recording + "/audio.ogg").c_str(), &audio, 0) != 0)
      throw std::runtime_error("a recording has no audio file");
    if (parser.parse(text.data(), text.size(), false).error())
      throw std::runtime_error("a manifest does not parse");
  });
}

void check(std::size_t found, int recordings, const char* what) {
  if (found != static_cast<std::size_t>(recordings))
    throw std::runtime_error(std::string(what) + " found " + std::to_string(found) + " recordings");
}

// The scan index a run keeps for the archive at `root`: inside it, where
// the scan takes it for no folder, so that it goes with the archive.
std::filesystem::path indexOf(const std::filesystem::path& root) { return root / ".scan-index"; }

// In a fresh process (this program run with freshOption): one scan, one
// launch's scan (the first of a cache that starts from the index) or one
// read floor, whose thread's processor time it prints as "<user> <system>".
// What a scan found is freed after the timing, as a launch keeps it.
int runFresh(std::string_view what, const std::filesystem::path& root) {
  const Archive archive(root, "UTC");
  ArchiveScan scanned;
  ArchiveScanCache scans(indexOf(root));
  const auto cost = what == "scan"     ? threadCost([&] { scanned = archive.scan(); })
                    : what == "launch" ? threadCost([&] { scans.scan(archive); })
                                       : threadCost([&] { readFloor(root); });
  if (scans.manifestsRead() != 0) throw std::runtime_error("the launch's scan read manifests");
  std::printf("%.9f %.9f\n", cost.user, cost.system);
  return 0;
}

Cost freshCost(const char* self, const char* what, const std::filesystem::path& root) {
  const std::string rootText = root.string();
  char* argv[] = {const_cast<char*>(self), const_cast<char*>(freshOption.data()), const_cast<char*>(what),
                  const_cast<char*>(rootText.c_str()), nullptr};
  std::string output;
  const auto process = childCost(argv, &output);
  Cost cost{process.wall, 0, 0};
  if (std::sscanf(output.c_str(), "%lf %lf", &cost.user, &cost.system) != 2)
    throw std::runtime_error("a fresh process printed no cost");
  return cost;
}

const char* self = nullptr;

// The processor time of the scan over that of the read floor.
double measure(int recordings) {
  test::TempDir root;
  const Archive archive(root.path(), "UTC");
  std::printf("making %d recordings in %s\n", recordings, root.path().c_str());
  makeArchive(archive, recordings);
  // A real archive was written long before the launch; a run kept its scan.
  std::this_thread::sleep_for(ArchiveScanCache::settleTime);
  ArchiveScanCache(indexOf(root.path())).scan(archive);

  ArchiveScan scanned;
  std::size_t read = 0;
  // The last scan is freed before the timing, as a launch keeps its scan.
  const auto scan = [&] {
    scanned = {};
    return threadCost([&] { scanned = archive.scan(); });
  };
  std::size_t checked = 0;
  const auto floor = [&] { read = readFloor(root.path()); };
  const auto checkedRead = [&] { checked = checkedFloor(root.path()); };
  // Warm the cache, then alternate; the cheapest round of each is the least disturbed.
  scan();
  threadCost(floor);
  findCost(root.path());
  check(scanned.recordings.size(), recordings, "the scan");
  check(read, recordings, "the read floor");
  threadCost(checkedRead);
  check(checked, recordings, "the checked floor");
  Cost scanBest;
  Cost floorBest;
  Cost findBest;
  Cost checkedBest;
  Cost freshScanBest;
  Cost freshFloorBest;
  Cost launchBest;
  for (int round = 0; round < rounds; ++round) {
    scanBest.keepBest(scan());
    floorBest.keepBest(threadCost(floor));
    findBest.keepBest(findCost(root.path()));
    checkedBest.keepBest(threadCost(checkedRead));
    freshScanBest.keepBest(freshCost(self, "scan", root.path()));
    freshFloorBest.keepBest(freshCost(self, "floor", root.path()));
    launchBest.keepBest(freshCost(self, "launch", root.path()));
  }
  // On a cold page cache, alternating too; its wall time counts the disk.
  constexpr int coldRounds = 3;
  Cost coldScanBest;
  Cost coldLaunchBest;
  bool cold = true;
  for (int round = 0; round < coldRounds && cold; ++round) {
    cold = dropCaches();
    if (cold) coldScanBest.keepBest(freshCost(self, "scan", root.path()));
    cold = cold && dropCaches();
    if (cold) coldLaunchBest.keepBest(freshCost(self, "launch", root.path()));
  }
  print("scan", scanBest, recordings);
  print("read floor", floorBest, recordings);
  print("find", findBest, recordings);
  print("read floor with the audio file's status and a bare parse", checkedBest, recordings);
  print("first scan in a fresh process", freshScanBest, recordings);
  print("read floor in a fresh process", freshFloorBest, recordings);
  print("first scan of a launch, from the scan index", launchBest, recordings);
  std::printf("the scan index saves a launch's first scan %.1f ms processor, %.1f ms wall (warm)\n",
              (freshScanBest.processor() - launchBest.processor()) * 1e3,
              (freshScanBest.wall - launchBest.wall) * 1e3);
  if (cold) {
    print("first scan in a fresh process, cold", coldScanBest, recordings);
    print("first scan of a launch from the scan index, cold", coldLaunchBest, recordings);
    std::printf("the scan index saves a launch's first scan %.1f ms processor, %.1f ms wall (cold)\n",
                (coldScanBest.processor() - coldLaunchBest.processor()) * 1e3,
                (coldScanBest.wall - coldLaunchBest.wall) * 1e3);
  } else {
    std::printf("cold page cache not measured: /proc/sys/vm/drop_caches refused the write\n");
  }
  std::printf("ratio to find at %d recordings %.2f\n", recordings,
              scanBest.processor() / findBest.processor());
  std::printf("ratio of the read floor with the audio file's status and a bare parse to the read floor at %d "
              "recordings %.2f\n",
              recordings, checkedBest.processor() / floorBest.processor());
  std::printf("ratio of the first scan in a fresh process at %d recordings %.2f\n", recordings,
              freshScanBest.processor() / freshFloorBest.processor());
  std::printf("ratio of a launch's scan from the index at %d recordings %.2f\n", recordings,
              launchBest.processor() / freshFloorBest.processor());
  const double ratio = scanBest.processor() / floorBest.processor();
  std::printf("ratio at %d recordings %.2f\n", recordings, ratio);
  return ratio;
}

} // namespace

int main(int argc, char** argv) {
  if (argc == 4 && argv[1] == freshOption) return runFresh(argv[2], argv[3]);
  self = "/proc/self/exe";
  return measureSizes(argc, argv, measure);
}

// Times the sync's sweep for what killed runs left in recording folders, on
// an archive of 1,000 and 10,000 recordings (or of the sizes given as
// arguments) in which nothing was left and nothing changed: the sweep that
// lists only the folders changed since the last sweep began (each folder
// and month folder looked at once) against the sweep that lists every
// folder, as every sync did before, and, as the field's tool for the same
// listing, `find <archive> -mindepth 4 -type f`. Warm, 7 alternating rounds,
// and cold (after `echo 3 > /proc/sys/vm/drop_caches`, as root), 5 rounds;
// min / median / max. The sweeps run on one thread, so their processor time
// stays put when other work shares the machine; `find` is timed by wait4.
// Last line: "ratio <sweep with the last sweep's record / sweep listing
// every folder>", warm medians, of the last size.

#include "ArchiveFixture.h"

#include "core/archive/LastLeftoverSweep.h"
#include "core/archive/RacyClean.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace velmora;
using namespace velmora::bench;

constexpr int warmRounds = 7;
constexpr int coldRounds = 5;

Cost findCost(const std::filesystem::path& root) {
  std::string rootText = root.string();
  char* argv[] = {const_cast<char*>("find"),
                  rootText.data(),
                  const_cast<char*>("-mindepth"),
                  const_cast<char*>("4"),
                  const_cast<char*>("-type"),
                  const_cast<char*>("f"),
                  nullptr};
  return childCost(argv);
}

struct Spread {
  std::vector<Cost> costs;
  static double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  }
  std::vector<double> of(double (*part)(const Cost&)) const {
    std::vector<double> values;
    for (const auto& cost : costs) values.push_back(part(cost));
    return values;
  }
  static double processorOf(const Cost& cost) { return cost.processor(); }
  static double wallOf(const Cost& cost) { return cost.wall; }
  double processor() const { return median(of(processorOf)); }
  double wall() const { return median(of(wallOf)); }
  static std::string text(const std::vector<double>& values) {
    const auto [least, most] = std::minmax_element(values.begin(), values.end());
    char line[96];
    std::snprintf(line, sizeof line, "%.1f / %.1f / %.1f ms", *least * 1e3, median(values) * 1e3,
                  *most * 1e3);
    return line;
  }
  void print(const char* name) const {
    std::printf("  %s: processor %s, wall %s\n", name, text(of(processorOf)).c_str(),
                text(of(wallOf)).c_str());
  }
};

struct Round {
  Spread recorded;
  Spread everyFolder;
  Spread find;
};

// The three, alternating; with `cold`, each after the page cache was emptied.
Round measureRounds(const Archive& archive, const ArchiveScan& scan, LastLeftoverSweep& last, int rounds,
                    bool cold) {
  const Trash trash{[](const std::filesystem::path& item) {
    throw std::logic_error("nothing is left to trash: " + item.string());
  }};
  const auto before = at("2026-01-01T00:00:00Z");
  Round round;
  for (int index = 0; index < rounds; ++index) {
    if (cold) dropCaches();
    round.recorded.costs.push_back(
        threadCost([&] { archive.clearRecordingLeftovers(before, trash, scan, last); }));
    if (cold) dropCaches();
    round.everyFolder.costs.push_back(
        threadCost([&] { archive.clearRecordingLeftovers(before, trash, scan); }));
    if (cold) dropCaches();
    round.find.costs.push_back(findCost(archive.root()));
  }
  return round;
}

double measure(int recordings) {
  test::TempDir root;
  const Archive archive(root.path() / "Velmora", "UTC");
  std::printf("making %d recordings in %s\n", recordings, archive.root().c_str());
  makeArchive(archive, recordings, derivedFiles);
  // The stamps of folders written a moment ago cannot tell a change yet.
  std::this_thread::sleep_for(RacyClean::longestStep + std::chrono::milliseconds(200));
  const auto scan = archive.scan();
  LastLeftoverSweep last;
  const Trash none{[](const std::filesystem::path&) {}};
  archive.clearRecordingLeftovers(at("2026-01-01T00:00:00Z"), none, scan, last);

  std::printf("%d recordings, nothing left, min / median / max:\n", recordings);
  const auto warm = measureRounds(archive, scan, last, warmRounds, false);
  std::printf(" warm, %d alternating rounds:\n", warmRounds);
  warm.recorded.print("sweep listing the folders changed since the last");
  warm.everyFolder.print("sweep listing every folder");
  warm.find.print("find -mindepth 4 -type f");
  const double ratio = warm.recorded.processor() / warm.everyFolder.processor();
  std::printf("  processor: record / every folder %.2f, record / find %.2f\n", ratio,
              warm.recorded.processor() / warm.find.processor());
  if (dropCaches()) {
    const auto cold = measureRounds(archive, scan, last, coldRounds, true);
    std::printf(" cold, %d alternating rounds:\n", coldRounds);
    cold.recorded.print("sweep listing the folders changed since the last");
    cold.everyFolder.print("sweep listing every folder");
    cold.find.print("find -mindepth 4 -type f");
    std::printf("  wall: record / every folder %.2f, record / find %.2f\n",
                cold.recorded.wall() / cold.everyFolder.wall(), cold.recorded.wall() / cold.find.wall());
  } else {
    std::printf("cold page cache not measured: /proc/sys/vm/drop_caches refused the write\n");
  }
  return ratio;
}

} // namespace

int main(int argc, char** argv) { return measureSizes(argc, argv, measure); }

// A sync with the storage on that finds nothing to do: 50,000 small
// recordings pushed once to the local S3 gateway, then a later run's first
// sync as the application runs it (the clearing of what killed runs left,
// then the storage pass's pull phase and its push, through one scan cache
// started from the scan index) on the unchanged archive and bucket, against what the field's tool does to
// learn as much: one archive scan and `rclone lsf -R` of the same bucket folder. Rounds of the two alternate,
// wall time and processor time of each (this process's and its children's: rclone's), min / median / max. The
// last line is the ratio of the median wall times. As information, the storage pass alone, with scans of its
// own from the index, after each round. Then, where the page cache may be emptied (as root), cold rounds:
// each of the two after `echo 3 > /proc/sys/vm/drop_caches`, which empties the gateway's cache too. The
// number of recordings may be given as the first argument.

#include "ArchiveFixture.h"
#include "BucketBench.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using namespace velmora;
using namespace velmora::bench;

constexpr int defaultRecordings = 50'000;
constexpr std::int64_t audioBytes = 2000;
constexpr int rounds = 5;
constexpr int coldRounds = 3;

struct Spread {
  std::vector<double> values;

  double median() const {
    auto sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const auto middle = sorted.size() / 2;
    return sorted.size() % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
  }
  void print(const char* what) const {
    const auto [least, most] = std::minmax_element(values.begin(), values.end());
    std::printf("  %s: %.0f / %.0f / %.0f ms\n", what, *least * 1e3, median() * 1e3, *most * 1e3);
  }
};

enum class Cache { warm, cold };

struct Costs {
  Spread wall;
  Spread processor;

  // Cold: after the page cache was emptied.
  void measure(const std::function<void()>& work, Cache cache = Cache::warm) {
    if (cache == Cache::cold) dropCaches();
    const auto spent = [] { return processorSeconds(RUSAGE_SELF) + processorSeconds(RUSAGE_CHILDREN); };
    const auto before = spent();
    wall.values.push_back(seconds(work));
    processor.values.push_back(spent() - before);
  }
};

// The sync and the reference measured in rounds, each round begun by the
// one the round before ended with; `afterEach` runs after every round.
struct Rounds {
  Costs sync;
  Costs reference;

  void alternate(int count, Cache cache, const std::function<void()>& syncWork,
                 const std::function<void()>& referenceWork, const std::function<void()>& afterEach = {}) {
    for (int round = 0; round < count; ++round) {
      if (round % 2 == 0) {
        sync.measure(syncWork, cache);
        reference.measure(referenceWork, cache);
      } else {
        reference.measure(referenceWork, cache);
        sync.measure(syncWork, cache);
      }
      if (afterEach) afterEach();
    }
  }
  void print() const {
    sync.wall.print("sync finding nothing to do, wall");
    sync.processor.print("sync finding nothing to do, processor");
    reference.wall.print("one archive scan and rclone lsf -R, wall");
    reference.processor.print("one archive scan and rclone lsf -R, processor");
  }
};

// The objects in a listing of `rclone lsf -R`: its lines, but for the folders'.
std::size_t objectsListed(const std::filesystem::path& listing) {
  std::ifstream lines(listing);
  std::size_t objects = 0;
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && !line.ends_with('/')) ++objects;
  return objects;
}

} // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int recordings = argc > 1 ? std::atoi(argv[1]) : defaultRecordings;
  return runWithGateway(
      "bench_bucket_unchanged", recordings, [](int) { return audioBytes; },
      [recordings](const Workbench& bench) {
        const auto prefix = "bench-" + randomUUID() + "/";
        const Computer here(bench.gateway, bench.archive, bench.dir / "home", prefix);
        std::printf("pushing %d recordings once\n", recordings);
        here.sync();
        std::printf("pushed; %d alternating rounds\n", rounds);
        std::size_t listed = 0;
        const auto listing = bench.dir / "listing.txt";
        const auto scanAndList = [&] {
          here.archive().scan();
          runRclone(bench.gateway, {"lsf", "-R", rcloneRemote(bench.gateway, prefix)}, listing);
          listed = objectsListed(listing);
        };
        const auto syncFindingNothing = [&] { here.launchSync(Computer::Work::none); };
        Rounds warm;
        Costs passAlone;
        warm.alternate(rounds, Cache::warm, syncFindingNothing, scanAndList,
                       [&] { passAlone.measure([&] { here.sync(Computer::Work::none); }); });
        std::printf("%d recordings, %zu objects in the bucket folder; min / median / max of %d alternating "
                    "rounds:\n",
                    recordings, listed, rounds);
        warm.print();
        passAlone.wall.print("the storage pass alone, without the clearing, wall");
        passAlone.processor.print("the storage pass alone, without the clearing, processor");
        if (dropCaches()) {
          Rounds cold;
          cold.alternate(coldRounds, Cache::cold, syncFindingNothing, scanAndList);
          std::printf("cold, min / median / max of %d alternating rounds:\n", coldRounds);
          cold.print();
          std::printf("cold ratio %.2f\n", cold.sync.wall.median() / cold.reference.wall.median());
        } else {
          std::printf("cold page cache not measured: /proc/sys/vm/drop_caches refused the write\n");
        }
        std::printf("processor ratio %.2f\n",
                    warm.sync.processor.median() / warm.reference.processor.median());
        // The figures before the clean-up, which takes a request per object.
        std::printf("ratio %.2f\n", warm.sync.wall.median() / warm.reference.wall.median());
        removeAll(bench.client, prefix);
      });
}

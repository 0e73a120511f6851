// The processor time per object of the first push of many small recordings
// (1,000 recordings, each a few kilobytes of audio and its manifest) to the
// local S3 gateway: our storage pass as a sync runs it (its pull phase, then
// its push) against `rclone copy` of the same folder with its defaults.
// Processor time (user and system) rather than wall time, since the cost
// per object is what grows with an archive; best of a few rounds. The last
// line is the ratio of the processor times.

#include "BucketBench.h"

#include <algorithm>

namespace {

using namespace velmora;
using namespace velmora::bench;

constexpr int recordings = 1000;
constexpr std::int64_t audioBytes = 4000;
constexpr int rounds = 3;

} // namespace

int main() {
  return runWithGateway(
      "bench_bucket_objects", recordings, [](int) { return audioBytes; },
      [](const Workbench& bench) {
        double ours = 0;
        double oursWall = 0;
        double rclone = 0;
        double rcloneWall = 0;
        const auto keepLeast = [](double& best, double value) {
          best = best == 0 ? value : std::min(best, value);
        };
        alternate(
            bench, rounds,
            [&](const std::filesystem::path& folder, const std::string& prefix) {
              const Computer here(bench.gateway, bench.archive, folder, prefix);
              double wall = 0;
              keepLeast(ours, processorSeconds(RUSAGE_SELF, [&] { wall = seconds([&] { here.sync(); }); }));
              keepLeast(oursWall, wall);
            },
            [&](const std::filesystem::path&, const std::string& prefix) {
              double wall = 0;
              keepLeast(rclone, processorSeconds(RUSAGE_CHILDREN, [&] {
                          wall = seconds([&] {
                            rcloneCopy(bench.gateway, bench.archive.string(),
                                       rcloneRemote(bench.gateway, prefix));
                          });
                        }));
              keepLeast(rcloneWall, wall);
            });

        const double objects = recordings * 2;
        std::printf("archive: %d recordings of %lld bytes of audio and a manifest; best of %d rounds\n",
                    recordings, static_cast<long long>(audioBytes), rounds);
        std::printf("ours: %.2f s of processor time (%.2f ms per object), %.2f s wall\n", ours,
                    ours / objects * 1000, oursWall);
        std::printf("rclone: %.2f s of processor time (%.2f ms per object), %.2f s wall\n", rclone,
                    rclone / objects * 1000, rcloneWall);
        std::printf("ratio %.2f\n", ours / rclone);
      });
}

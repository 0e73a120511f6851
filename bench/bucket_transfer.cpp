// Pushes an archive (20 recordings with 10 MB of audio each, one with 200 MB)
// to the local S3 gateway and pulls it into an empty archive, with our
// storage pass as a sync runs it, and with `rclone copy` of the same folder,
// side by side. Wall times, since both wait mostly on the gateway; each is
// the best of a few rounds that alternate who goes first, because the
// gateway shares the machine with whatever else runs. The last line is the
// ratio of the whole (push and pull) times.
//
// rclone moves four files at once by default, and four parts of one large
// file; rclone one file at a time is measured as well, to show what that is
// worth.

#include "BucketBench.h"

namespace {

using namespace velmora;
using namespace velmora::bench;

constexpr int smallRecordings = 20;
constexpr std::int64_t smallBytes = 10'000'000;
constexpr std::int64_t largeBytes = 200'000'000;
constexpr int rounds = 3;

struct Times {
  double push = 0;
  double pull = 0;
  double whole() const { return push + pull; }
};

void keepBest(Times& best, const Times& round) {
  if (best.push == 0 || round.push < best.push) best.push = round.push;
  if (best.pull == 0 || round.pull < best.pull) best.pull = round.pull;
}

// One push (a whole sync of the archive) and one pull (the pull phase of a
// sync into an empty archive), into a bucket folder of their own.
Times runOurs(const Gateway& gateway, const std::filesystem::path& archive, const std::filesystem::path& dir,
              const std::string& prefix) {
  const Computer here(gateway, archive, dir / "here", prefix);
  const Computer there(gateway, dir / "pulled", dir / "there", prefix);
  Times times;
  times.push = seconds([&] { here.sync(); });
  times.pull = seconds([&] { there.pull(); });
  if (there.archive().scan().recordings.size() != smallRecordings + 1)
    throw std::runtime_error("our pull did not bring every recording");
  return times;
}

Times runRclone(const Gateway& gateway, const std::filesystem::path& archive,
                const std::filesystem::path& dir, const std::string& prefix, bool oneAtATime) {
  const auto remote = rcloneRemote(gateway, prefix);
  Times times;
  times.push = seconds([&] { rcloneCopy(gateway, archive.string(), remote, oneAtATime); });
  times.pull = seconds([&] { rcloneCopy(gateway, remote, (dir / "pulled").string(), oneAtATime); });
  return times;
}

void printLine(const char* what, const Times& ours, const Times& reference, double megabytes) {
  std::printf("%s: push %.2f s (%.0f MB/s), pull %.2f s (%.0f MB/s); ours/%s: push %.2f, pull %.2f\n", what,
              reference.push, megabytes / reference.push, reference.pull, megabytes / reference.pull, what,
              ours.push / reference.push, ours.pull / reference.pull);
}

} // namespace

int main() {
  return runWithGateway(
      "bench_bucket_transfer", smallRecordings + 1,
      [](int index) { return index == smallRecordings ? largeBytes : smallBytes; },
      [](const Workbench& bench) {
        Times ours;
        Times rclone;
        Times rcloneOneAtATime;
        alternate(
            bench, rounds,
            [&](const std::filesystem::path& folder, const std::string& prefix) {
              keepBest(ours, runOurs(bench.gateway, bench.archive, folder, prefix));
            },
            [&](const std::filesystem::path& folder, const std::string& prefix) {
              keepBest(rclone, runRclone(bench.gateway, bench.archive, folder / "4", prefix + "4/", false));
              keepBest(rcloneOneAtATime,
                       runRclone(bench.gateway, bench.archive, folder / "1", prefix + "1/", true));
            });

        const auto megabytes = static_cast<double>(smallRecordings * smallBytes + largeBytes) / 1e6;
        std::printf(
            "archive: %d recordings of %.0f MB and one of %.0f MB, %.0f MB in all; best of %d rounds\n",
            smallRecordings, static_cast<double>(smallBytes) / 1e6, static_cast<double>(largeBytes) / 1e6,
            megabytes, rounds);
        std::printf("ours: push %.2f s (%.0f MB/s), pull %.2f s (%.0f MB/s)\n", ours.push,
                    megabytes / ours.push, ours.pull, megabytes / ours.pull);
        printLine("rclone", ours, rclone, megabytes);
        printLine("rclone one file at a time", ours, rcloneOneAtATime, megabytes);
        std::printf("ratio %.2f\n", ours.whole() / rclone.whole());
      });
}

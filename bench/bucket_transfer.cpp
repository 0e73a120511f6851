// Pushes an archive (20 recordings with 10 MB of audio each, one with 200 MB)
// to the local S3 gateway and pulls it into an empty archive, with our
// planner and executor as a storage pass runs them, and with `rclone copy` of
// the same folder, side by side. Wall times, since both wait mostly on the
// gateway; each is the best of a few rounds that alternate who goes first,
// because the gateway shares the machine with whatever else runs. The last
// line is the ratio of the whole (push and pull) times.
//
// Our pass moves one file at a time; rclone moves four at once by default.
// rclone one file at a time is measured as well, to show what that is worth.
//
// The gateway is the one scripts/storage-servers.sh starts: its env file
// exports VELMORA_TEST_S3_*. rclone takes the same endpoint and key from its
// environment, never from a config file.

#include "core/archive/Archive.h"
#include "core/bucket/BucketExecutor.h"
#include "core/bucket/BucketLocalFiles.h"
#include "core/bucket/BucketPlanner.h"
#include "core/foundation/Digest.h"
#include "core/foundation/Log.h"
#include "core/foundation/RandomUUID.h"
#include "core/http/CurlTransport.h"
#include "core/settings/StateStore.h"

#include "support/AudioTools.h"
#include "support/TempDir.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace velmora;

constexpr int smallRecordings = 20;
constexpr std::int64_t smallBytes = 10'000'000;
constexpr std::int64_t largeBytes = 200'000'000;
constexpr int rounds = 3;

struct Gateway {
  std::string endpoint;
  std::string region;
  std::string bucket;
  std::string accessKey;
  std::string secretKey;

  static std::optional<Gateway> fromEnvironment() {
    const auto variable = [](const char* name) -> std::string {
      const char* value = std::getenv(name);
      return value ? value : "";
    };
    Gateway gateway{variable("VELMORA_TEST_S3_ENDPOINT"), variable("VELMORA_TEST_S3_REGION"),
                    variable("VELMORA_TEST_S3_BUCKET"), variable("VELMORA_TEST_S3_ACCESS_KEY"),
                    variable("VELMORA_TEST_S3_SECRET_KEY")};
    if (gateway.endpoint.empty() || gateway.bucket.empty()) return std::nullopt;
    if (gateway.region.empty()) gateway.region = "us-east-1";
    return gateway;
  }

  S3Client client(const std::filesystem::path& temporary) const {
    return S3Client(endpoint, region, bucket, S3Credentials(accessKey, secretKey), CurlTransport::storage(),
                    temporary, WallClock::system(), RetryPolicy::standard, Sleeper::task(),
                    S3Client::Multipart::standard);
  }
};

void writeRandom(const std::filesystem::path& file, std::int64_t bytes, std::mt19937_64& random) {
  std::ofstream out(file, std::ios::binary);
  std::vector<std::uint64_t> block(1 << 17);
  for (std::int64_t written = 0; written < bytes;) {
    for (auto& word : block) word = random();
    const auto length = std::min<std::int64_t>(bytes - written, static_cast<std::int64_t>(block.size() * 8));
    out.write(reinterpret_cast<const char*>(block.data()), length);
    written += length;
  }
  if (!out) throw std::runtime_error("cannot write the fixture");
}

// Recordings of random audio, each with its manifest, as the archive holds them.
void makeArchive(const std::filesystem::path& root) {
  const Archive archive(root, "UTC");
  std::mt19937_64 random(2025);
  for (int index = 0; index <= smallRecordings; ++index) {
    const auto id = "bench-" + std::to_string(index);
    const auto startAt = Timestamp::fromParts(1'740'000'000 + index * 3600, 0);
    archive.createFolder(id, startAt, [&](const std::filesystem::path& folder) {
      const auto audio = folder / "audio.ogg";
      const auto bytes = index == smallRecordings ? largeBytes : smallBytes;
      writeRandom(audio, bytes, random);
      auto manifest = Manifest::forNewRecording(id, "Recording " + id, startAt, 60'000, startAt);
      manifest.audio = AudioEntry{"audio.ogg", static_cast<std::uint64_t>(bytes), std::nullopt,
                                  Digest::sha256HexOfFile(audio)};
      Archive::writeManifest(manifest, folder);
    });
  }
}

// One computer running the storage pass's push or pull phase: list, plan,
// then every step of files one after another.
struct Machine {
  Machine(const Gateway& gateway, const std::filesystem::path& archive, const std::filesystem::path& support,
          const std::string& prefix)
      : ledger(std::make_shared<BucketLedger>(
            BucketState(),
            BucketStateStore(support / "storage-state.json", StateStore(support / "state.json")))),
        executor{gateway.client(support / "s3.tmp"),
                 Archive(archive, "UTC"),
                 BucketLayout(prefix),
                 Trash([](const std::filesystem::path&) {
                   throw std::runtime_error("nothing goes to the Trash");
                 }),
                 support / "storage.tmp",
                 ledger} {
    std::filesystem::create_directories(support / "s3.tmp");
  }

  void runPhase(BucketPhase phase) const {
    const auto listing = executor.layout.read(executor.client.listAll(executor.layout.prefix()));
    const auto local = executor.archive.scan().recordings;
    const auto state = ledger->state();
    std::map<std::string, BucketLocalFiles> files;
    for (const auto& [id, recording] : local)
      files[id] = BucketLocalFiles::measure(recording, valueOr(state.recordings, id),
                                            valueOr(listing.recordings, id));
    const auto plan = BucketPlanner::plan(listing, local, files, state, {}, false);
    for (const auto& action : plan.actionsOf(phase)) {
      const auto* step = action.as<BucketAction::Files>();
      if (!step) continue;
      const auto found = local.find(step->step.id);
      executor.run(step->step, found == local.end() ? std::nullopt : std::optional(found->second),
                   valueOr(listing.recordings, step->step.id), false, {});
      ledger->flush();
    }
  }

  template <typename Map> static typename Map::mapped_type valueOr(const Map& map, const std::string& key) {
    const auto found = map.find(key);
    return found == map.end() ? typename Map::mapped_type() : found->second;
  }

  std::shared_ptr<BucketLedger> ledger;
  BucketExecutor executor;
};

// `rclone copy from to` with the gateway as an S3 remote given wholly by
// the environment; `oneAtATime` sends one file, and one part, at a time.
void rcloneCopy(const Gateway& gateway, const std::string& from, const std::string& to, bool oneAtATime) {
  const auto program = test::findProgram("rclone");
  if (!program) throw std::runtime_error("rclone is not installed");
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    // The S3 library inside rclone cannot take a CA bundle from the
    // environment; the gateway is plain HTTP anyway.
    unsetenv("AWS_CA_BUNDLE");
    setenv("RCLONE_CONFIG", "/dev/null", 1);
    setenv("RCLONE_S3_PROVIDER", "Ceph", 1);
    setenv("RCLONE_S3_ENDPOINT", gateway.endpoint.c_str(), 1);
    setenv("RCLONE_S3_REGION", gateway.region.c_str(), 1);
    setenv("RCLONE_S3_ACCESS_KEY_ID", gateway.accessKey.c_str(), 1);
    setenv("RCLONE_S3_SECRET_ACCESS_KEY", gateway.secretKey.c_str(), 1);
    if (oneAtATime)
      execl(program->c_str(), "rclone", "copy", "--quiet", "--transfers", "1", "--s3-upload-concurrency", "1",
            from.c_str(), to.c_str(), nullptr);
    else
      execl(program->c_str(), "rclone", "copy", "--quiet", from.c_str(), to.c_str(), nullptr);
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("rclone copy failed");
}

// Every object under the prefix goes, so that a run leaves the bucket as it found it.
void removeAll(const S3Client& client, const std::string& prefix) {
  for (const auto& entry : client.listAll(prefix)) client.deleteObject(entry.key);
}

struct Times {
  double push = 0;
  double pull = 0;
  double whole() const { return push + pull; }
};

double seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void keepBest(Times& best, const Times& round) {
  if (best.push == 0 || round.push < best.push) best.push = round.push;
  if (best.pull == 0 || round.pull < best.pull) best.pull = round.pull;
}

// One push and one pull with our executor, into a bucket folder and an archive of their own.
Times runOurs(const Gateway& gateway, const std::filesystem::path& archive, const std::filesystem::path& dir,
              const std::string& prefix) {
  const Machine here(gateway, archive, dir / "here", prefix);
  const Machine there(gateway, dir / "pulled", dir / "there", prefix);
  Times times;
  times.push = seconds([&] { here.runPhase(BucketPhase::push); });
  times.pull = seconds([&] { there.runPhase(BucketPhase::pull); });
  if (there.executor.archive.scan().recordings.size() != smallRecordings + 1)
    throw std::runtime_error("our pull did not bring every recording");
  return times;
}

Times runRclone(const Gateway& gateway, const std::filesystem::path& archive,
                const std::filesystem::path& dir, const std::string& prefix, bool oneAtATime) {
  const auto remote = ":s3:" + gateway.bucket + "/" + prefix;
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
  const auto gateway = Gateway::fromEnvironment();
  if (!gateway) {
    std::puts("no S3 gateway: start one with scripts/storage-servers.sh start DIR and source DIR/env "
              "(VELMORA_TEST_S3_*); nothing measured");
    return 0;
  }
  Log::setSink([](const LogLine&) {});
  try {
    test::TempDir dir;
    const auto archive = dir / "archive";
    makeArchive(archive);
    const auto client = gateway->client(dir / "s3.tmp");
    std::filesystem::create_directories(dir / "s3.tmp");

    Times ours;
    Times rclone;
    Times rcloneOneAtATime;
    for (int round = 0; round < rounds; ++round) {
      const auto folder = dir / ("round-" + std::to_string(round));
      const auto prefix = "bench-" + randomUUID() + "/";
      const auto measureOurs = [&] {
        keepBest(ours, runOurs(*gateway, archive, folder / "ours", prefix + "ours/"));
      };
      const auto measureRclone = [&] {
        keepBest(rclone, runRclone(*gateway, archive, folder / "rclone", prefix + "rclone/", false));
        keepBest(rcloneOneAtATime,
                 runRclone(*gateway, archive, folder / "rclone-1", prefix + "rclone-1/", true));
      };
      if (round % 2 == 0) {
        measureOurs();
        measureRclone();
      } else {
        measureRclone();
        measureOurs();
      }
      // The gateway gives the space of deleted objects back within seconds.
      removeAll(client, prefix);
      std::filesystem::remove_all(folder);
    }

    const auto megabytes = static_cast<double>(smallRecordings * smallBytes + largeBytes) / 1e6;
    std::printf("archive: %d recordings of %.0f MB and one of %.0f MB, %.0f MB in all; best of %d rounds\n",
                smallRecordings, static_cast<double>(smallBytes) / 1e6, static_cast<double>(largeBytes) / 1e6,
                megabytes, rounds);
    std::printf("ours: push %.2f s (%.0f MB/s), pull %.2f s (%.0f MB/s)\n", ours.push, megabytes / ours.push,
                ours.pull, megabytes / ours.pull);
    printLine("rclone", ours, rclone, megabytes);
    printLine("rclone one file at a time", ours, rcloneOneAtATime, megabytes);
    std::printf("ratio %.2f\n", ours.whole() / rclone.whole());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_bucket_transfer: %s\n", error.what());
    return 1;
  }
  return 0;
}

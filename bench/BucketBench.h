#pragma once

// What the storage benchmarks share: the S3 gateway that
// scripts/storage-servers.sh starts (its env file exports VELMORA_TEST_S3_*),
// a computer that runs our storage pass against it, and `rclone copy` on the
// same gateway. rclone takes the endpoint and key from its environment,
// never from a config file.

#include "core/archive/Archive.h"
#include "core/archive/ArchiveScanCache.h"
#include "core/archive/LastLeftoverSweep.h"
#include "core/bucket/BucketPass.h"
#include "core/foundation/Digest.h"
#include "core/foundation/Log.h"
#include "core/foundation/RandomUUID.h"
#include "core/http/CurlTransport.h"
#include "core/jobs/SyncJob.h"
#include "core/settings/Config.h"

#include "support/AudioTools.h"
#include "support/TempDir.h"

#include <fmt/format.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora::bench {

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

  S3Client client() const {
    return S3Client(endpoint, region, bucket, S3Credentials(accessKey, secretKey), CurlTransport::storage(),
                    WallClock::system(), RetryPolicy::standard, Sleeper::task(),
                    S3Client::Multipart::standard);
  }
};

inline void writeRandom(const std::filesystem::path& file, std::int64_t bytes, std::mt19937_64& random) {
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

// Recordings of random audio, each with its manifest, as the archive holds
// them; `bytesOf` gives the audio's size by the recording's index.
inline void makeArchive(const std::filesystem::path& root, int count,
                        const std::function<std::int64_t(int index)>& bytesOf) {
  const Archive archive(root, "UTC");
  std::mt19937_64 random(2025);
  for (int index = 0; index < count; ++index) {
    const auto id = "bench-" + std::to_string(index);
    const auto startAt = Timestamp::fromParts(1'740'000'000 + index * 3600, 0);
    archive.createFolder(id, startAt, [&](const std::filesystem::path& folder) {
      const auto audio = folder / "audio.ogg";
      const auto bytes = bytesOf(index);
      writeRandom(audio, bytes, random);
      auto manifest = Manifest::forNewRecording(id, "Recording " + id, startAt, 60'000, startAt);
      manifest.audio = AudioEntry{"audio.ogg", static_cast<std::uint64_t>(bytes), std::nullopt,
                                  Digest::sha256HexOfFile(audio)};
      Archive::writeManifest(manifest, folder);
    });
  }
}

// One computer running the storage pass of a sync on its archive and
// application-support folder, into the bucket folder `prefix`.
class Computer {
public:
  Computer(const Gateway& gateway, const std::filesystem::path& archive, const std::filesystem::path& home,
           const std::string& prefix)
      : config_(Config::defaults(home, home / "support")), gateway_(gateway) {
    config_.paths.archive = archive;
    config_.settings.storage = {true, gateway.endpoint, gateway.region, gateway.bucket, prefix, true};
    std::filesystem::create_directories(config_.paths.appSupport);
  }

  // What a sync is to find: a sync timed as finding nothing to do fails
  // when it moved anything, as it would then time other work.
  enum class Work { any, none };

  // Both phases, as a sync runs them: the pull, then the push.
  void sync(Work work = Work::any) const { phases(pass(), work); }
  // A later run's first sync as the application runs it: what killed runs
  // left cleared, then both phases, all through one scan cache started from
  // the scan index, the clearing from the record of the last run's sweep.
  void launchSync(Work work = Work::any) const {
    ArchiveScanCache scans(config_.paths.scanIndex(), ArchiveScanCache::Watching::on);
    LastLeftoverSweep lastSweep(config_.paths.leftoverSweep());
    SyncJob::clearLeftovers(config_, WallClock::system().now(), refusingTrash(), "UTC", {scans, lastSweep});
    auto storage = pass();
    storage.scanThrough(scans);
    phases(storage, work);
  }
  void pull() const { check(pass().pull(WallClock::system())); }

  Archive archive() const { return Archive(config_.paths.archive, "UTC"); }

private:
  static Trash refusingTrash() {
    return Trash([](const std::filesystem::path&) { throw std::runtime_error("nothing goes to the Trash"); });
  }
  BucketPass pass() const { return BucketPass(config_, gateway_.client(), refusingTrash(), "UTC"); }
  static void phases(const BucketPass& storage, Work work) {
    const auto pulled = storage.pull(WallClock::system());
    check(pulled, work);
    check(storage.push(pulled, WallClock::system()), work);
  }
  // Fails with the first failure, which tells why.
  static void check(const BucketPassReport& report) {
    if (!report.failures.empty())
      throw std::runtime_error("the storage pass failed for " + std::to_string(report.failures.size()) +
                               " recordings, the first " + report.failures.front().id + ": " +
                               report.failures.front().error);
    if (report.problem)
      throw std::runtime_error("the storage pass stopped early: " + report.problem->description());
    if (report.cancelled) throw std::runtime_error("the storage pass was cancelled");
  }
  static void check(const BucketPassReport& report, Work work) {
    check(report);
    const bool moved = report.uploaded || report.downloaded || !report.trashed.empty() ||
                       report.tombstonesWritten || !report.imported.empty() || !report.pushed.empty();
    if (work == Work::none && moved)
      throw std::runtime_error(
          fmt::format("a sync that was to find nothing to do moved files: {} uploaded, {} "
                      "downloaded, {} trashed, {} tombstones written, {} imported, {} "
                      "manifests pushed",
                      report.uploaded, report.downloaded, report.trashed.size(), report.tombstonesWritten,
                      report.imported.size(), report.pushed.size()));
  }

  Config config_;
  Gateway gateway_;
};

// Runs rclone with these arguments, the gateway as an S3 remote given
// wholly by the environment, its standard output into `output` (none:
// thrown away); fails unless it ends well.
inline void runRclone(const Gateway& gateway, const std::vector<std::string>& arguments,
                      const std::filesystem::path& output = "/dev/null") {
  const auto program = test::findProgram("rclone");
  if (!program) throw std::runtime_error("rclone is not installed");
  std::vector<char*> argv{const_cast<char*>("rclone")};
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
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
    if (!std::freopen(output.c_str(), "w", stdout)) _exit(126);
    execv(program->c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("rclone " + arguments.front() + " failed");
}

// The gateway's S3 remote of a folder of its bucket, as rclone names it.
inline std::string rcloneRemote(const Gateway& gateway, const std::string& prefix) {
  return ":s3:" + gateway.bucket + "/" + prefix;
}

// `rclone copy from to`; `oneAtATime` sends one file, and one part, at a time.
inline void rcloneCopy(const Gateway& gateway, const std::string& from, const std::string& to,
                       bool oneAtATime = false) {
  if (oneAtATime)
    runRclone(gateway, {"copy", "--quiet", "--transfers", "1", "--s3-upload-concurrency", "1", from, to});
  else
    runRclone(gateway, {"copy", "--quiet", from, to});
}

// Every object under the prefix goes, so that a run leaves the bucket as it found it.
inline void removeAll(const S3Client& client, const std::string& prefix) {
  for (const auto& entry : client.listAll(prefix)) client.deleteObject(entry.key);
}

inline double seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Processor time, user and system, of this process (`RUSAGE_SELF`, every
// thread) or of its waited-for children (`RUSAGE_CHILDREN`).
inline double processorSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  const auto of = [](const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
  };
  return of(usage.ru_utime) + of(usage.ru_stime);
}

// The processor time `work` costs this process or the children it runs.
inline double processorSeconds(int who, const std::function<void()>& work) {
  const auto before = processorSeconds(who);
  work();
  return processorSeconds(who) - before;
}

// What a benchmark works with: the gateway, a folder of its own, the
// archive made in it, and a client of the gateway.
struct Workbench {
  const Gateway& gateway;
  const std::filesystem::path& dir;
  std::filesystem::path archive;
  S3Client client;
};

// Makes the archive of `recordings` recordings, the audio of each
// `bytesOf(index)` bytes, and runs `measure` on it. Nothing is measured
// without a gateway; a failure is printed and the exit status is 1.
inline int runWithGateway(const char* name, int recordings, const std::function<std::int64_t(int)>& bytesOf,
                          const std::function<void(const Workbench&)>& measure) {
  const auto gateway = Gateway::fromEnvironment();
  if (!gateway) {
    std::puts("no S3 gateway: start one with scripts/storage-servers.sh start DIR and source DIR/env "
              "(VELMORA_TEST_S3_*); nothing measured");
    return 0;
  }
  Log::setSink([](const LogLine&) {});
  try {
    test::TempDir dir;
    makeArchive(dir / "archive", recordings, bytesOf);
    measure(Workbench{*gateway, dir.path(), dir / "archive", gateway->client()});
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", name, error.what());
    return 1;
  }
  return 0;
}

// One side of a round: a local folder and a bucket folder of its own.
using Side = std::function<void(const std::filesystem::path& folder, const std::string& prefix)>;

// Rounds of both sides, which alternate in going first, because the gateway
// shares the machine with whatever else runs. Each round leaves the bucket
// as it found it; the gateway gives the space of deleted objects back
// within seconds.
inline void alternate(const Workbench& bench, int rounds, const Side& ours, const Side& reference) {
  for (int round = 0; round < rounds; ++round) {
    const auto folder = bench.dir / ("round-" + std::to_string(round));
    const auto prefix = "bench-" + randomUUID() + "/";
    if (round % 2 == 0) {
      ours(folder / "ours", prefix + "ours/");
      reference(folder / "reference", prefix + "reference/");
    } else {
      reference(folder / "reference", prefix + "reference/");
      ours(folder / "ours", prefix + "ours/");
    }
    removeAll(bench.client, prefix);
    std::filesystem::remove_all(folder);
  }
}

} // namespace velmora::bench

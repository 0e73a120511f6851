// Times a full scan of an archive of 10,000 recordings against `find <root>
// -name .manifest.json` over the same tree, both with a warm cache. The
// archive is written with the archive's own placing and manifest writer.
// Both run on one thread, so their processor time (user and system) is
// their time on an idle machine, and it stays put when other work shares
// the machine. Last line: "ratio <scan time / find time>".

#include "core/archive/Archive.h"
#include "core/archive/Manifest.h"
#include "core/foundation/Timestamp.h"
#include "support/TempDir.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>

extern char** environ;

namespace {

using namespace velmora;
using Clock = std::chrono::steady_clock;

constexpr int recordings = 10'000;
constexpr int rounds = 7;

Timestamp at(std::string_view rfc3339) { return *Timestamp::fromRfc3339(rfc3339); }

// A recording as it looks after a full pass: audio, transcript, cleanup and summary.
Manifest fullManifest(int index, Timestamp startAt) {
  const std::string id = "recording-" + std::to_string(index);
  const std::string digest(64, 'a');
  auto manifest = Manifest::forNewRecording(id, "Weekly sync " + std::to_string(index), startAt, 1'800'000,
                                            at("2025-04-01T10:00:00Z"));
  manifest.serialNumber = "8810B30212345678";
  manifest.audio = AudioEntry{"audio.ogg", 4, "\"0123456789abcdef0123456789abcdef\"", digest};
  manifest.transcript = TranscriptEntry{"transcript.md",
                                        ".transcript.json",
                                        "scribe_v1",
                                        "en",
                                        digest,
                                        1800.25,
                                        3,
                                        4210,
                                        at("2025-04-01T10:05:00Z"),
                                        std::vector<std::string>{"Speaker 1", "Speaker 2", "Speaker 3"},
                                        digest};
  manifest.cleanup = CleanupEntry{".transcript.clean.json", "anthropic", "claude-sonnet-4", digest,
                                  at("2025-04-01T10:06:00Z")};
  manifest.summary = SummaryEntry{"Weekly sync about the budget and the roadmap",
                                  "summary.md",
                                  "anthropic",
                                  "claude-sonnet-4",
                                  digest,
                                  at("2025-04-01T10:07:00Z"),
                                  "Weekly sync about the budget and the roadmap",
                                  digest};
  return manifest;
}

void makeArchive(const Archive& archive) {
  const auto first = at("2024-01-01T08:00:00Z");
  for (int index = 0; index < recordings; ++index) {
    // About 14 recordings a day: some 24 month folders.
    const auto startAt = first + std::chrono::minutes(index * 103);
    const auto manifest = fullManifest(index, startAt);
    archive.createFolder(manifest.id, startAt, [&](const std::filesystem::path& staging) {
      test::writeFile(staging / "audio.ogg", "Oggs");
      Archive::writeManifest(manifest, staging);
    });
  }
}

double seconds(const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; }

struct Cost {
  double wall = 1e9;
  double user = 1e9;
  double system = 1e9;
  double processor() const { return user + system; }
  void keepBest(const Cost& other) {
    wall = std::min(wall, other.wall);
    if (other.processor() < processor()) {
      user = other.user;
      system = other.system;
    }
  }
};

Cost scanCost(const std::function<void()>& scan) {
  rusage before{};
  rusage after{};
  ::getrusage(RUSAGE_THREAD, &before);
  const auto start = Clock::now();
  scan();
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  ::getrusage(RUSAGE_THREAD, &after);
  return {wall, seconds(after.ru_utime) - seconds(before.ru_utime),
          seconds(after.ru_stime) - seconds(before.ru_stime)};
}

Cost findCost(const std::filesystem::path& root) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const std::string rootText = root.string();
  char* argv[] = {const_cast<char*>("find"), const_cast<char*>(rootText.c_str()), const_cast<char*>("-name"),
                  const_cast<char*>(".manifest.json"), nullptr};
  pid_t child = 0;
  const auto start = Clock::now();
  const int failed = posix_spawnp(&child, "find", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) throw std::runtime_error("cannot start find");
  int status = 0;
  rusage usage{};
  if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("find failed");
  return {std::chrono::duration<double>(Clock::now() - start).count(), seconds(usage.ru_utime),
          seconds(usage.ru_stime)};
}

void print(const char* name, const Cost& cost) {
  std::printf("%s: %.1f ms processor (%.1f user, %.1f system), %.1f ms wall; %.2f us per recording\n", name,
              cost.processor() * 1e3, cost.user * 1e3, cost.system * 1e3, cost.wall * 1e3,
              cost.processor() * 1e6 / recordings);
}

} // namespace

int main() {
  test::TempDir root;
  const Archive archive(root.path(), "UTC");
  std::printf("making %d recordings in %s\n", recordings, root.path().c_str());
  makeArchive(archive);

  std::size_t found = 0;
  const auto scan = [&] { found = archive.scan().recordings.size(); };
  // Warm the cache, then alternate; the cheapest round of each is the least disturbed.
  scanCost(scan);
  findCost(root.path());
  if (found != recordings)
    throw std::runtime_error("the scan found " + std::to_string(found) + " recordings");
  Cost scanBest;
  Cost findBest;
  for (int round = 0; round < rounds; ++round) {
    scanBest.keepBest(scanCost(scan));
    findBest.keepBest(findCost(root.path()));
  }
  print("scan", scanBest);
  print("find", findBest);
  std::printf("ratio %.2f\n", scanBest.processor() / findBest.processor());
  return 0;
}

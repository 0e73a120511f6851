#pragma once

// What the archive benchmarks share: an archive of many recordings as they
// look after a full pass, the processor time of one thread, and an empty page cache.

#include "core/archive/Archive.h"
#include "core/archive/Manifest.h"
#include "core/foundation/FileDescriptor.h"
#include "core/foundation/Timestamp.h"
#include "support/TempDir.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace velmora::bench {

inline Timestamp at(std::string_view rfc3339) { return *Timestamp::fromRfc3339(rfc3339); }

// A recording as it looks after a full pass: audio, transcript, cleanup and summary.
inline Manifest fullManifest(int index, Timestamp startAt) {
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

// What a full pass leaves beside the audio.
inline const std::map<std::string, std::string> derivedFiles = {{"transcript.md", "# Weekly sync\n"},
                                                                {".transcript.json", "{\"words\": []}"},
                                                                {".transcript.clean.json", "{}"},
                                                                {"summary.md", "## Summary\n"}};

// `count` recordings, about 14 a day (some 24 month folders for 10,000),
// each with its audio file and `files` beside it.
inline void makeArchive(const Archive& archive, int count,
                        const std::map<std::string, std::string>& files = {}) {
  const auto first = at("2024-01-01T08:00:00Z");
  for (int index = 0; index < count; ++index) {
    const auto startAt = first + std::chrono::minutes(index * 103);
    const auto manifest = fullManifest(index, startAt);
    archive.createFolder(manifest.id, startAt, [&](const std::filesystem::path& staging) {
      test::writeFile(staging / "audio.ogg", "Oggs");
      for (const auto& [name, bytes] : files) test::writeFile(staging / name, bytes);
      Archive::writeManifest(manifest, staging);
    });
  }
}

inline double seconds(const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; }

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

inline double threadClock() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

// The processor time of the calling thread, which stays put when other work
// shares the machine, and the wall time. The total is the thread's own
// processor clock, exact to the nanosecond; its split into user and system
// time is the one the kernel's tick samples give (getrusage), which alone
// would round the total to whole ticks.
inline Cost threadCost(const std::function<void()>& work) {
  rusage before{};
  rusage after{};
  ::getrusage(RUSAGE_THREAD, &before);
  const double clockBefore = threadClock();
  const auto start = std::chrono::steady_clock::now();
  work();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double total = threadClock() - clockBefore;
  ::getrusage(RUSAGE_THREAD, &after);
  const double user = seconds(after.ru_utime) - seconds(before.ru_utime);
  const double system = seconds(after.ru_stime) - seconds(before.ru_stime);
  const double userShare = user + system > 0 ? user / (user + system) : 0.5;
  return {wall, total * userShare, total * (1 - userShare)};
}

// Runs `argv` with its output in `output` (or dropped), and gives its cost as wait4 saw it.
inline Cost childCost(char** argv, std::string* output = nullptr) {
  int pipeEnds[2] = {-1, -1};
  if (output && ::pipe(pipeEnds) != 0) throw std::runtime_error("cannot make a pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output)
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  else
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const auto start = std::chrono::steady_clock::now();
  const int failed = posix_spawnp(&child, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (output) {
    ::close(pipeEnds[1]);
    FileDescriptor reading(pipeEnds[0]);
    char buffer[4096];
    ssize_t got = 0;
    while (failed == 0 && (got = ::read(reading.get(), buffer, sizeof buffer)) > 0)
      output->append(buffer, got);
  }
  if (failed != 0) throw std::runtime_error(std::string("cannot start ") + argv[0]);
  int status = 0;
  rusage usage{};
  if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(std::string(argv[0]) + " failed");
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
          seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

// Measures archives of the sizes given as arguments, else of 1,000 and
// 10,000 recordings, each by `measure`, which prints and returns its ratio;
// the ratio of the last size is printed last.
inline int measureSizes(int argc, char** argv, const std::function<double(int recordings)>& measure) {
  std::vector<int> counts;
  for (int index = 1; index < argc; ++index) counts.push_back(std::stoi(argv[index]));
  if (counts.empty()) counts = {1'000, 10'000};
  double ratio = 0;
  for (const int recordings : counts) ratio = measure(recordings);
  std::printf("ratio %.2f\n", ratio);
  return 0;
}

// Empties the page cache, as a launch at login or memory pressure leaves
// it; false where that is refused (it takes root).
inline bool dropCaches() {
  ::sync();
  std::FILE* control = std::fopen("/proc/sys/vm/drop_caches", "w");
  if (!control) return false;
  const bool written = std::fputs("3", control) >= 0;
  return std::fclose(control) == 0 && written;
}

inline void print(const char* name, const Cost& cost, int count, const char* unit = "recording") {
  std::printf("%s: %.1f ms processor (%.1f user, %.1f system), %.1f ms wall; %.2f us per %s\n", name,
              cost.processor() * 1e3, cost.user * 1e3, cost.system * 1e3, cost.wall * 1e3,
              cost.processor() * 1e6 / count, unit);
}

} // namespace velmora::bench

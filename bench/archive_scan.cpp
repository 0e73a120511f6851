// Times a full scan of archives of 1,000 and 10,000 recordings (or of the
// sizes given as arguments) against `find <root> -name .manifest.json` over
// the same tree, both with a warm cache. The archive is written with the
// archive's own placing and manifest writer. Both run on one thread, so
// their processor time (user and system) is their time on an idle machine,
// and it stays put when other work shares the machine. Last line: "ratio
// <scan time / find time>" of the last size.

#include "ArchiveFixture.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>

extern char** environ;

namespace {

using namespace velmora;
using namespace velmora::bench;
using Clock = std::chrono::steady_clock;

constexpr int rounds = 7;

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

// The processor time of the scan over that of find.
double measure(int recordings) {
  test::TempDir root;
  const Archive archive(root.path(), "UTC");
  std::printf("making %d recordings in %s\n", recordings, root.path().c_str());
  makeArchive(archive, recordings);

  std::size_t found = 0;
  const auto scan = [&] { found = archive.scan().recordings.size(); };
  // Warm the cache, then alternate; the cheapest round of each is the least disturbed.
  threadCost(scan);
  findCost(root.path());
  if (found != static_cast<std::size_t>(recordings))
    throw std::runtime_error("the scan found " + std::to_string(found) + " recordings");
  Cost scanBest;
  Cost findBest;
  for (int round = 0; round < rounds; ++round) {
    scanBest.keepBest(threadCost(scan));
    findBest.keepBest(findCost(root.path()));
  }
  print("scan", scanBest, recordings);
  print("find", findBest, recordings);
  const double ratio = scanBest.processor() / findBest.processor();
  std::printf("ratio at %d recordings %.2f\n", recordings, ratio);
  return ratio;
}

} // namespace

int main(int argc, char** argv) { return measureSizes(argc, argv, measure); }

// Imports ten minutes of speech into an archive with our import (facts,
// conversion to Ogg Opus, checks and placing), and converts it with the
// ffmpeg command line, side by side. Each conversion
// runs in a child process so that its peak memory can be read on its own; a
// one-minute file shows that our peak does not grow with the length. The
// ratio compares processor time (user and system) of the two children: on a
// machine shared with other work, wall time says more about the neighbours
// than about the conversion; wall times are printed as well.

#include "core/archive/Archive.h"
#include "core/audio/FFmpegAudioDecoder.h"
#include "core/record/ImportStore.h"

#include "support/AudioTools.h"
#include "support/TempDir.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace velmora;

struct Run {
  double wallSeconds = 0;
  double cpuSeconds = 0;
  double peakMegabytes = 0;
};

double seconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// Runs `work` in a child process and measures its wall and processor time and its peak resident memory.
Run inChild(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    try {
      work();
      _exit(0);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "%s\n", error.what());
      _exit(1);
    }
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) throw std::runtime_error("wait4 failed");
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("a conversion failed");
  return {std::chrono::duration<double>(end - start).count(),
          seconds(usage.ru_utime) + seconds(usage.ru_stime), static_cast<double>(usage.ru_maxrss) / 1024.0};
}

// Imports into an archive of its own, which must not hold the file yet.
void convertWithOurs(const std::filesystem::path& wav, const std::filesystem::path& archive) {
  const auto audio = std::make_shared<FFmpegAudioDecoder>();
  const ImportStore store(Archive(archive, "UTC"), audio, audio);
  if (!store.store(wav, std::nullopt, std::nullopt, std::nullopt, WallClock::system().now()).recording())
    throw std::runtime_error("the import refused the file");
}

void convertWithFfmpeg(const std::filesystem::path& wav, const std::filesystem::path& ogg) {
  const auto program = test::findProgram("ffmpeg");
  if (!program) throw std::runtime_error("ffmpeg is not installed");
  std::vector<std::string> arguments{
      program->string(), "-nostdin", "-v",  "error", "-y", "-i",  wav.string(), "-c:a",
      "libopus",         "-b:a",     "32k", "-ac",   "1",  "-ar", "48000",      ogg.string()};
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  execv(program->c_str(), argv.data());
  throw std::runtime_error("cannot start ffmpeg");
}

// Speech from espeak-ng, repeated by sox to the length asked for.
void makeSpeech(const test::TempDir& dir, const std::filesystem::path& out, int seconds) {
  const auto phrase = dir / "phrase.wav";
  if (!std::filesystem::exists(phrase))
    test::runTool(
        "espeak-ng",
        {"-w", phrase.string(),
         "Good morning everyone. Let us start with the figures of the last quarter, then we turn to the "
         "plans for the new office, and we finish with questions from the team. Thank you all for "
         "coming, and please keep your notes short so that we end on time."});
  test::runTool("sox", {phrase.string(), out.string(), "repeat", std::to_string(seconds / 10 + 1), "trim",
                        "0", std::to_string(seconds)});
}

Run best(int rounds, const std::function<Run()>& measure) {
  Run fastest = measure();
  for (int i = 1; i < rounds; ++i) {
    const Run run = measure();
    if (run.cpuSeconds < fastest.cpuSeconds) fastest = run;
  }
  return fastest;
}

} // namespace

int main() {
  try {
    test::TempDir dir;
    const auto tenMinutes = dir / "ten-minutes.wav";
    const auto oneMinute = dir / "one-minute.wav";
    makeSpeech(dir, tenMinutes, 600);
    makeSpeech(dir, oneMinute, 60);
    const auto out = dir / "out.ogg";

    int archives = 0;
    const auto freshArchive = [&] { return dir / ("archive-" + std::to_string(++archives)); };
    const Run oursShort = inChild([&, archive = freshArchive()] { convertWithOurs(oneMinute, archive); });
    const Run ours = best(
        3, [&] { return inChild([&, archive = freshArchive()] { convertWithOurs(tenMinutes, archive); }); });
    const Run ffmpeg = best(3, [&] { return inChild([&] { convertWithFfmpeg(tenMinutes, out); }); });

    std::printf("input: 600 s of speech, %s\n",
                test::runTool("soxi", {tenMinutes.string()}).find("22050") != std::string::npos
                    ? "22,050 Hz mono"
                    : "as espeak-ng made it");
    std::printf("ours:   %.3f s processor, %.3f s wall, peak %.1f MB (60 s file: peak %.1f MB)\n",
                ours.cpuSeconds, ours.wallSeconds, ours.peakMegabytes, oursShort.peakMegabytes);
    std::printf("ffmpeg: %.3f s processor, %.3f s wall, peak %.1f MB\n", ffmpeg.cpuSeconds,
                ffmpeg.wallSeconds, ffmpeg.peakMegabytes);
    std::printf("ratio %.3f\n", ours.cpuSeconds / ffmpeg.cpuSeconds);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_opus_convert: %s\n", error.what());
    return 1;
  }
}

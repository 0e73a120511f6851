// Times the parsing of a model's answer whose first line is made of list
// markers or quotes around the title, against an answer whose first line is
// plain words of the same length. In linear time the two stay within a small
// factor of each other at every length. Each is timed by the processor time
// of this thread, which stays put when other work shares the machine. Last
// line: "ratio <worst marker line time / plain line time>" at the longest line.

#include "core/archive/SummaryAnswer.h"

#include <algorithm>
#include <time.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace velmora;

// The processor time this thread has used, in seconds.
double threadSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::string repeated(const std::string& piece, std::size_t bytes) {
  std::string text;
  while (text.size() + piece.size() <= bytes) text += piece;
  return text;
}

struct Family {
  const char* name;
  std::string (*firstLine)(std::size_t bytes);
};

const Family families[] = {
    // Too long to be a title, but read all the same.
    {"plain words", [](std::size_t bytes) { return repeated("word ", bytes) + "Title"; }},
    {"list markers", [](std::size_t bytes) { return repeated("- + ", bytes) + "Title"; }},
    {"heading and quote markers", [](std::size_t bytes) { return repeated("> # ", bytes) + "Title"; }},
    {"quotes",
     [](std::size_t bytes) {
       return repeated("\u201C", bytes / 2) + "Title" + repeated("\u201D", bytes / 2);
     }},
    {"emphasis",
     [](std::size_t bytes) { return repeated("_ ", bytes / 2) + "Title" + repeated(" _", bytes / 2); }},
};

double bestSeconds(const std::string& answer) {
  double best = 1e9;
  for (int round = 0; round < 5; ++round) {
    const double start = threadSeconds();
    SummaryAnswer::parse(answer);
    best = std::min(best, threadSeconds() - start);
  }
  return best;
}

} // namespace

int main() {
  double plain = 0;
  double worst = 0;
  for (const std::size_t bytes : {4'096u, 16'384u, 65'536u}) {
    std::printf("first line of %zu bytes\n", bytes);
    worst = 0;
    for (const auto& family : families) {
      const double seconds = bestSeconds(family.firstLine(bytes) + "\n\nSummary");
      std::printf("  %-26s %9.3f ms\n", family.name, seconds * 1e3);
      if (&family == &families[0])
        plain = seconds;
      else
        worst = std::max(worst, seconds);
    }
  }
  std::printf("ratio %.2f\n", worst / plain);
  return 0;
}

// Times reading a summary as the detail view does (its blocks, then the
// inline Markdown of each block) against cmark rendering the same Markdown
// to HTML. The Markdown mixes what models write with what they write by
// mistake: unclosed emphasis and brackets, nested links, long paragraphs.
// Last line: "ratio <our time / cmark's time>".

#include "app/window/detail/SummaryText.h"
#include "core/status/SummaryBlocks.h"

#include "support/AudioTools.h"
#include "support/TempDir.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <variant>

namespace {

using namespace velmora;
using Clock = std::chrono::steady_clock;

std::string repeated(const std::string& piece, std::size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// About `bytes` of Markdown, in sections of every kind.
std::string summary(std::size_t bytes) {
  std::string text;
  for (int section = 0; text.size() < bytes; ++section) {
    text += "## Topic " + std::to_string(section) + "\n\n";
    text += "- **Decision**: the team moves the *release* to `v2` and [tracks it](https://x.test/a).\n";
    text += "  1. _Owner_: Dana, with ***both*** styles and an escaped \\* star.\n";
    text += "The budget grows 2 * 3 times; notes_with_underscores stay, **unclosed and [draft\n";
    text += repeated("a line of a long paragraph that continues ", 40) + "\n\n";
    text += repeated("[", 200) + "x" + repeated("](u)", 200) + "\n\n";
    text += repeated("*open _open `tick [bracket ", 50) + "\n\n";
  }
  return text;
}

std::size_t readAsTheViewDoes(const std::string& markdown) {
  std::size_t runs = 0;
  for (const auto& block : SummaryBlocks::parse(markdown))
    std::visit([&](const auto& value) { runs += SummaryText::runs(value.text).size(); }, block.value);
  return runs;
}

template <typename Work> double bestSeconds(int rounds, Work work) {
  double best = 1e9;
  for (int round = 0; round < rounds; ++round) {
    const auto start = Clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

} // namespace

int main() {
  test::TempDir dir;
  double ratio = 0;
  for (const std::size_t bytes : {std::size_t{1} << 20, std::size_t{4} << 20, std::size_t{16} << 20}) {
    const auto markdown = summary(bytes);
    const auto file = dir / "summary.md";
    test::writeFile(file, markdown);
    std::size_t runs = 0;
    const double ours = bestSeconds(3, [&] { runs = readAsTheViewDoes(markdown); });
    const double cmark = bestSeconds(3, [&] { test::runTool("cmark", {file.string()}); });
    std::printf("%8zu KiB: ours %8.3f s (%zu runs), cmark %8.3f s\n", markdown.size() / 1024, ours, runs,
                cmark);
    ratio = ours / cmark;
  }
  std::printf("ratio %.2f\n", ratio);
  return 0;
}

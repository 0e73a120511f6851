// Times reading a summary as the detail view does against cmark rendering
// the same Markdown to HTML: first the whole read (its blocks, then the
// inline Markdown of every block), then what opening the view costs (the
// blocks as the view receives them, and the styled text of the blocks of
// one screen laid out at the view's width). The Markdown mixes what models
// write with what they write by mistake: unclosed emphasis and brackets,
// nested links, long paragraphs.
// Last line: "ratio <our time to open the view / cmark's time>".

#include "app/window/detail/SummaryBlockList.h"
#include "app/window/detail/SummaryText.h"
#include "core/status/SummaryBlocks.h"

#include <QGuiApplication>
#include <QTextDocument>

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

// The blocks a first screen of the view shows, laid out at its width.
constexpr int blocksInSight = 40;
constexpr double viewWidth = 720;

std::size_t openAsTheViewDoes(const std::string& markdown) {
  SummaryBlockList list;
  list.setStyle({{"body", 14},
                 {"heading1", 16},
                 {"heading2", 14},
                 {"heading3", 14},
                 {"headingGap", 12},
                 {"blockGap", 5},
                 {"marker", "#5C5C63"},
                 {"link", "#0A64D8"}});
  list.setBlocks(SummaryBlocks::parse(markdown));
  std::size_t lines = 0;
  for (int row = 0; row < std::min(blocksInSight, list.rowCount()); ++row) {
    QTextDocument document;
    document.setHtml(list.data(list.index(row), SummaryBlockList::htmlRole).toString());
    document.setTextWidth(viewWidth);
    lines += static_cast<std::size_t>(document.size().height());
  }
  return lines;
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

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  test::TempDir dir;
  double ratio = 0;
  for (const std::size_t bytes : {std::size_t{1} << 20, std::size_t{4} << 20, std::size_t{16} << 20}) {
    const auto markdown = summary(bytes);
    const auto file = dir / "summary.md";
    test::writeFile(file, markdown);
    std::size_t runs = 0;
    std::size_t height = 0;
    const double whole = bestSeconds(3, [&] { runs = readAsTheViewDoes(markdown); });
    const double opening = bestSeconds(3, [&] { height = openAsTheViewDoes(markdown); });
    const double cmark = bestSeconds(3, [&] { test::runTool("cmark", {file.string()}); });
    std::printf("%8zu KiB: whole read %8.3f s (%zu runs), view opened %8.3f s (first screen %zu px), "
                "cmark %8.3f s\n",
                markdown.size() / 1024, whole, runs, opening, height, cmark);
    ratio = opening / cmark;
  }
  std::printf("ratio %.2f\n", ratio);
  return 0;
}

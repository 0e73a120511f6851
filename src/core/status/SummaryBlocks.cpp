/*
 * Splits Markdown into blocks in one pass over its lines. parse trims each line and tries it as a
 * heading, then as a list item; a line that is neither joins the last block while that is open, or
 * else starts a paragraph. Blank lines and headings close the open block. The helpers return none
 * for a line that does not fit, which lets it fall through to the next kind.
 */
#include "core/status/SummaryBlocks.h"

#include "core/foundation/Unicode.h"

namespace velmora::SummaryBlocks {

namespace {

// A tab adds four columns wherever it stands, so a space followed by a tab gives 5.
int indentation(std::string_view line) {
  int columns = 0;
  for (const char c : line) {
    if (c == ' ')
      columns += 1;
    else if (c == '\t')
      columns += 4;
    else
      break;
  }
  return columns;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::optional<std::pair<SummaryBlock::Marker, std::string>> bullet(std::string_view line) {
  // The line must hold at least two characters, or substr throws; item checks for the marker and
  // its space before calling.
  auto text = Unicode::trimmingWhitespace(line.substr(2));
  if (text.empty()) return std::nullopt;
  return std::pair<SummaryBlock::Marker, std::string>{SummaryBlock::Bullet{}, std::move(text)};
}

std::optional<std::pair<SummaryBlock::Marker, std::string>> numbered(std::string_view line) {
  std::size_t digits = 0;
  int value = 0;
  while (digits < line.size() && isDigit(line[digits])) {
    // Only the first nine digits enter the value, which keeps it at 999999999 or less and within a
    // 32-bit int. Further digits are still counted, so that the check below refuses the number.
    if (digits < 9) value = value * 10 + (line[digits] - '0');
    ++digits;
  }
  if (digits < 1 || digits > 9) return std::nullopt;
  // Makes sure that the two characters read next exist: "7." has one digit and needs a size of 3,
  // so it is refused here.
  if (line.size() < digits + 2) return std::nullopt;
  if ((line[digits] != '.' && line[digits] != ')') || line[digits + 1] != ' ') return std::nullopt;
  auto text = Unicode::trimmingWhitespace(line.substr(digits + 2));
  if (text.empty()) return std::nullopt;
  return std::pair<SummaryBlock::Marker, std::string>{SummaryBlock::Number{value}, std::move(text)};
}

} // namespace

std::optional<std::pair<int, std::string>> heading(std::string_view line) {
  std::size_t hashes = 0;
  while (hashes < line.size() && line[hashes] == '#') ++hashes;
  // "### Plan" passes with 3; "#### Plan" and "#Plan" are refused and remain ordinary text.
  if (hashes < 1 || hashes > 3 || hashes >= line.size() || line[hashes] != ' ') return std::nullopt;
  auto text = Unicode::trimmingWhitespace(line.substr(hashes + 1));
  if (text.empty()) return std::nullopt;
  return std::pair{static_cast<int>(hashes), std::move(text)};
}

std::optional<std::pair<SummaryBlock::Marker, std::string>> item(std::string_view line) {
  const bool bulletMarker = !line.empty() && (line[0] == '-' || line[0] == '*' || line[0] == '+');
  if (bulletMarker && line.size() >= 2 && line[1] == ' ') return bullet(line);
  return numbered(line);
}

namespace {

// Joins the line to a paragraph or an item in place, so that a long block
// grows in time linear in its length.
void appendLine(SummaryBlock& block, std::string_view line) {
  if (auto* paragraph = std::get_if<SummaryBlock::Paragraph>(&block.value))
    paragraph->text.append(" ").append(line);
  else if (auto* listItem = std::get_if<SummaryBlock::Item>(&block.value))
    listItem->text.append(" ").append(line);
}

} // namespace

// Works on a copy and leaves the given block alone; parse appends in place instead, to avoid
// copying the block for each line.
SummaryBlock continued(const SummaryBlock& block, std::string_view line) {
  auto joined = block;
  appendLine(joined, line);
  return joined;
}

std::vector<SummaryBlock> parse(std::string_view markdown) {
  std::vector<SummaryBlock> blocks;
  bool open = false;
  std::size_t start = 0;
  // The equal case handles the text after a final newline as an empty line. The loop still ends,
  // since the last line moves start to one past the size.
  while (start <= markdown.size()) {
    // Without another newline find returns npos, which the minimum turns into the end of the text.
    const auto end = std::min(markdown.find('\n', start), markdown.size());
    const auto line = markdown.substr(start, end - start);
    start = end + 1;
    const auto trimmed = Unicode::trimmingWhitespace(line);
    if (trimmed.empty()) {
      open = false;
      continue;
    }
    if (auto found = heading(trimmed)) {
      blocks.push_back({SummaryBlock::Heading{found->first, std::move(found->second)}});
      open = false;
    } else if (auto found = item(trimmed)) {
      // Measured on the untrimmed line, as trimming has removed the indentation. Two columns and
      // ten both give level 1.
      const int level = indentation(line) >= 2 ? 1 : 0;
      blocks.push_back({SummaryBlock::Item{found->first, level, std::move(found->second)}});
      open = true;
    } else if (open) {
      // open is true only after an item or a paragraph was pushed, so there is a last block and it
      // can take text.
      appendLine(blocks.back(), trimmed);
    } else {
      blocks.push_back({SummaryBlock::Paragraph{trimmed}});
      open = true;
    }
  }
  return blocks;
}

} // namespace velmora::SummaryBlocks

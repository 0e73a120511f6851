#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace velmora {

// One block of a summary as the detail view shows it.
struct SummaryBlock {
  struct Number {
    int value;
    bool operator==(const Number&) const = default;
  };
  struct Bullet {
    bool operator==(const Bullet&) const = default;
  };
  using Marker = std::variant<Number, Bullet>;

  struct Heading {
    int level; // 1 to 3
    std::string text;
    bool operator==(const Heading&) const = default;
  };
  struct Paragraph {
    std::string text;
    bool operator==(const Paragraph&) const = default;
  };
  struct Item {
    Marker marker;
    int level; // 1: indented by two columns or more
    std::string text;
    bool operator==(const Item&) const = default;
  };

  std::variant<Heading, Paragraph, Item> value;

  bool operator==(const SummaryBlock&) const = default;
};

// Turns the Markdown of a summary into headings, paragraphs and list items
// with a small line-based grammar; everything else stays text, inline
// Markdown included. Never fails.
namespace SummaryBlocks {

std::vector<SummaryBlock> parse(std::string_view markdown);
// Each helper takes one trimmed, non-blank line.
std::optional<std::pair<int, std::string>> heading(std::string_view line);
std::optional<std::pair<SummaryBlock::Marker, std::string>> item(std::string_view line);
// A paragraph or item with the line joined after one space; a heading unchanged.
SummaryBlock continued(const SummaryBlock& block, std::string_view line);

} // namespace SummaryBlocks

} // namespace velmora

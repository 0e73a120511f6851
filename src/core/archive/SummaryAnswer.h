#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// A language model's answer to the naming step: the title alone on the first
// line, then the summary in Markdown.
struct SummaryAnswer {
  std::string title;
  std::string summary;

  // None unless the cleaned title has 1 to 120 characters and a summary follows.
  static std::optional<SummaryAnswer> parse(std::string_view answer);

  bool operator==(const SummaryAnswer&) const = default;
};

} // namespace velmora

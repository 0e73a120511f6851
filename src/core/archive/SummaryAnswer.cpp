#include "core/archive/SummaryAnswer.h"

#include "core/archive/TitleText.h"
#include "core/foundation/Unicode.h"

#include <algorithm>

namespace velmora {

std::optional<SummaryAnswer> SummaryAnswer::parse(std::string_view answer) {
  // Split by characters, so that a carriage return and line feed, one
  // character, is no line break.
  const auto clusters = Unicode::graphemeClusters(Unicode::trimmingWhitespace(answer));
  const auto lineFeed = std::find(clusters.begin(), clusters.end(), "\n");
  std::string firstLine;
  for (auto it = clusters.begin(); it != lineFeed; ++it) firstLine += *it;
  std::string rest;
  if (lineFeed != clusters.end())
    for (auto it = lineFeed + 1; it != clusters.end(); ++it) rest += *it;

  SummaryAnswer parsed{TitleText::clean(firstLine), Unicode::trimmingWhitespace(rest)};
  if (!TitleText::isValid(parsed.title) || parsed.summary.empty()) return std::nullopt;
  return parsed;
}

} // namespace velmora

#include "core/archive/SummaryAnswer.h"

#include "core/archive/TitleText.h"
#include "core/foundation/Unicode.h"

namespace velmora {

std::optional<SummaryAnswer> SummaryAnswer::parse(std::string_view answer) {
  const auto trimmed = Unicode::trimmingWhitespace(Unicode::repairUtf8(answer));
  const std::string_view text = trimmed;
  // The first line feed that is a character of its own: after a carriage
  // return it is part of one character and breaks no line.
  std::size_t lineFeed = text.find('\n');
  while (lineFeed != std::string_view::npos && lineFeed > 0 && text[lineFeed - 1] == '\r')
    lineFeed = text.find('\n', lineFeed + 1);
  const auto firstLine = text.substr(0, lineFeed);
  const auto rest = lineFeed == std::string_view::npos ? std::string_view() : text.substr(lineFeed + 1);

  SummaryAnswer parsed{TitleText::clean(firstLine), Unicode::trimmingWhitespace(rest)};
  if (!TitleText::isValid(parsed.title) || parsed.summary.empty()) return std::nullopt;
  return parsed;
}

} // namespace velmora

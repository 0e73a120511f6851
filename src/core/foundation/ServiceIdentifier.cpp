/*
 * Checks text from a service against short lists of ASCII characters, by plain comparison, so that
 * the locale has no say.
 */
#include "core/foundation/ServiceIdentifier.h"

#include <algorithm>

namespace velmora {

namespace {

bool isAsciiAlphanumeric(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

} // namespace

bool isServiceIdentifier(std::string_view text) {
  return !text.empty() && text.size() <= 64 && std::all_of(text.begin(), text.end(), [](char c) {
    return isAsciiAlphanumeric(c) || c == '.' || c == '_' || c == '-';
  });
}

std::optional<std::string> serviceIdentifierMember(const JsonReader& object, std::string_view key) {
  auto text = object.findText(key);
  // Text that fails is dropped whole, never trimmed or repaired.
  if (!text || !isServiceIdentifier(*text)) return std::nullopt;
  return text;
}

// Leaving out the dot as well keeps "." and ".." from becoming a segment.
bool isSafePathSegment(std::string_view text) {
  return !text.empty() && text.size() <= 128 && std::all_of(text.begin(), text.end(), [](char c) {
    return isAsciiAlphanumeric(c) || c == '_' || c == '-';
  });
}

} // namespace velmora

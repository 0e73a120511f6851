#include "core/foundation/ServiceIdentifier.h"

#include <nlohmann/json.hpp>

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

std::optional<std::string> serviceIdentifierMember(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  const auto& text = found->get_ref<const std::string&>();
  if (!isServiceIdentifier(text)) return std::nullopt;
  return text;
}

bool isSafePathSegment(std::string_view text) {
  return !text.empty() && text.size() <= 128 && std::all_of(text.begin(), text.end(), [](char c) {
    return isAsciiAlphanumeric(c) || c == '_' || c == '-';
  });
}

} // namespace velmora

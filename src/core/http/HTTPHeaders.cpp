#include "core/http/HTTPHeaders.h"

#include <algorithm>

namespace velmora {

namespace {

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Header names compare with ASCII case folding.
bool headerNamesEqual(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

} // namespace

HTTPHeaders::HTTPHeaders(std::initializer_list<std::pair<std::string, std::string>> pairs) {
  for (const auto& [name, value] : pairs) set(name, value);
}

std::optional<std::string> HTTPHeaders::value(std::string_view name) const {
  const auto found =
      std::ranges::find_if(fields_, [&](const Field& field) { return headerNamesEqual(field.name, name); });
  if (found == fields_.end()) return std::nullopt;
  return found->value;
}

void HTTPHeaders::set(std::string_view name, std::optional<std::string> value) {
  const auto matches = [&](const Field& field) { return headerNamesEqual(field.name, name); };
  const auto position = std::ranges::find_if(fields_, matches) - fields_.begin();
  const bool found = position < static_cast<std::ptrdiff_t>(fields_.size());
  std::erase_if(fields_, matches);
  if (!value) return;
  Field field{std::string(name), std::move(*value)};
  if (found) {
    fields_.insert(fields_.begin() + position, std::move(field));
  } else {
    fields_.push_back(std::move(field));
  }
}

} // namespace velmora

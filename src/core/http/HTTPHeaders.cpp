/*
 * Builds and edits a header list whose names stay unique under ASCII case folding. The pair
 * constructor goes through set, where a later value replaces an earlier one, while received joins
 * repeated values and fills the list directly.
 */
#include "core/http/HTTPHeaders.h"

#include "core/foundation/AsciiCase.h"

#include <algorithm>
#include <unordered_map>

namespace velmora {

namespace {

// Header names compare with ASCII case folding.
bool headerNamesEqual(std::string_view a, std::string_view b) { return asciiEqualIgnoringCase(a, b); }

} // namespace

HTTPHeaders::HTTPHeaders(std::initializer_list<std::pair<std::string, std::string>> pairs) {
  for (const auto& [name, value] : pairs) set(name, value);
}

HTTPHeaders HTTPHeaders::received(std::vector<Field> fields) {
  HTTPHeaders headers;
  std::unordered_map<std::string, std::size_t> positions;
  for (auto& field : fields) {
    // The size is read before the push below, so it is the index a new name's field will get.
    const auto [position, isNew] = positions.try_emplace(asciiLowercased(field.name), headers.fields_.size());
    if (isNew) {
      headers.fields_.push_back(std::move(field));
    } else {
      auto& first = headers.fields_[position->second].value;
      first += ", ";
      first += field.value;
    }
  }
  return headers;
}

std::optional<std::string> HTTPHeaders::value(std::string_view name) const {
  const auto found =
      std::ranges::find_if(fields_, [&](const Field& field) { return headerNamesEqual(field.name, name); });
  if (found == fields_.end()) return std::nullopt;
  return found->value;
}

void HTTPHeaders::set(std::string_view name, std::optional<std::string> value) {
  const auto matches = [&](const Field& field) { return headerNamesEqual(field.name, name); };
  // An index outlives the erasing, which invalidates iterators. No match precedes it, so it still
  // fits afterwards: setting "b" in A, B, C finds 1, and the new field lands between A and C.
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

/*
 * Checks each key of a JSON object against a short allowed list and fails through the reader of
 * the offending member.
 */
#include "core/settings/RecordFields.h"

#include <fmt/format.h>

#include <algorithm>

namespace velmora {

void rejectUnknownKeys(const JsonReader& object, std::initializer_list<std::string_view> known) {
  for (const auto& key : object.keys()) {
    if (std::find(known.begin(), known.end(), key) == known.end())
      object.member(key).fail(fmt::format("unknown field `{}`", key));
  }
}

} // namespace velmora

#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmora {

class JsonReader;
template <typename T> struct JsonType;

// The account's subscription as the speech-to-text service reports it.
struct Subscription {
  std::string tier;
  std::optional<std::string> status = std::nullopt;
  // Credits used in the current period.
  std::uint64_t characterCount = 0;
  // Credits the period allows.
  std::uint64_t characterLimit = 0;
  // Unix seconds of the next reset of the count.
  std::optional<std::int64_t> nextCharacterCountResetUnix = std::nullopt;

  bool operator==(const Subscription&) const = default;
};

Subscription fromJson(const JsonReader& reader, JsonType<Subscription>);

} // namespace velmora

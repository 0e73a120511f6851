#pragma once

#include "core/foundation/Boxed.h"
#include "core/foundation/FolderPath.h"
#include "core/foundation/Same.h"
#include "core/foundation/Timestamp.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace velmora {

// Appends values in a plain binary form for records this program keeps for
// itself, never a format another program reads: numbers and enumerations in
// the machine's byte order, texts and lists with their length first, a flag
// before an optional value. A record lists its fields, in one order for
// both directions, by providing
//     template <typename Io> void packFields(Io& io, Same<Record> auto& record)
// in its own namespace, which calls `io(record.a, record.b, ...)`.
// PackReader reads the values back in the same order.
class PackWriter {
public:
  explicit PackWriter(std::string& into) : into_(into) {}

  template <typename... Values> void operator()(const Values&... values) { (put(values), ...); }

  template <typename T> void put(const T& value) {
    if constexpr (std::is_arithmetic_v<T>) {
      char bytes[sizeof value];
      std::memcpy(bytes, &value, sizeof value);
      into_.append(bytes, sizeof value);
    } else if constexpr (std::is_enum_v<T>) {
      put(static_cast<std::underlying_type_t<T>>(value));
    } else if constexpr (std::is_same_v<T, Timestamp>) {
      put(value.seconds());
      put(value.nanoseconds());
    } else if constexpr (std::is_same_v<T, FolderPath>) {
      put(value.native());
    } else {
      packFields(*this, value);
    }
  }
  void put(std::string_view text) {
    put(static_cast<std::uint32_t>(text.size()));
    into_.append(text);
  }
  void put(const std::string& text) { put(std::string_view(text)); }
  template <typename T> void put(const std::optional<T>& value) {
    put(value.has_value());
    if (value) put(*value);
  }
  template <typename T> void put(const Boxed<T>& value) {
    put(value.has_value());
    if (value) put(*value);
  }
  template <typename T> void put(const std::vector<T>& values) {
    put(static_cast<std::uint32_t>(values.size()));
    for (const auto& value : values) put(value);
  }

private:
  std::string& into_;
};

} // namespace velmora

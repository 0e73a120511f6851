#pragma once

#include "core/foundation/Boxed.h"
#include "core/foundation/DecodingError.h"
#include "core/foundation/FolderPath.h"
#include "core/foundation/PackSource.h"
#include "core/foundation/PackWriter.h"
#include "core/foundation/Timestamp.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace velmora {

// Reads back, in the order they were written, what PackWriter wrote. Bytes
// that end early, or hold a flag other than 0 or 1 or an enumeration value
// beyond the type's `packedValueCount`, fail as corrupt data: no value read
// is out of its type's range.
class PackReader {
public:
  explicit PackReader(std::string_view bytes) : rest_(bytes) {}
  // The bytes of `source`, taken from it as they are read.
  explicit PackReader(PackSource& source) : source_(&source) {}

  bool atEnd() const { return bytesLeft() == 0; }
  std::size_t bytesLeft() const { return rest_.size() + (source_ ? source_->bytesLeft() : 0); }

  template <typename T> T take() {
    T value{};
    read(value);
    return value;
  }

  template <typename... Values> void operator()(Values&... values) { (read(values), ...); }

  template <typename T> void read(T& value) {
    if constexpr (std::is_arithmetic_v<T>) {
      std::memcpy(&value, bytes(sizeof value).data(), sizeof value);
    } else if constexpr (std::is_enum_v<T>) {
      const auto raw = take<std::underlying_type_t<T>>();
      if (std::cmp_less(raw, 0) || std::cmp_greater_equal(raw, packedValueCount(T{}))) damaged();
      value = static_cast<T>(raw);
    } else if constexpr (std::is_same_v<T, Timestamp>) {
      const auto seconds = take<std::int64_t>();
      const auto nanoseconds = take<std::int32_t>();
      if (nanoseconds < 0 || nanoseconds > 999'999'999) damaged();
      value = Timestamp::fromParts(seconds, nanoseconds);
    } else if constexpr (std::is_same_v<T, FolderPath>) {
      value = take<std::string>();
    } else {
      packFields(*this, value);
    }
  }
  void read(bool& value) {
    const auto flag = take<std::uint8_t>();
    if (flag > 1) damaged();
    value = flag == 1;
  }
  void read(std::string& text) { text.assign(bytes(take<std::uint32_t>())); }
  template <typename T> void read(std::optional<T>& value) {
    if (take<bool>())
      value = take<T>();
    else
      value.reset();
  }
  template <typename T> void read(Boxed<T>& value) {
    if (take<bool>())
      value = take<T>();
    else
      value.reset();
  }
  template <typename T> void read(std::vector<T>& values) {
    const auto count = take<std::uint32_t>();
    // Every value takes at least one byte: a longer list is damage. No room
    // is made ahead for the count: it is not trusted before the values are read.
    if (count > bytesLeft()) damaged();
    values.clear();
    for (std::uint32_t index = 0; index < count; ++index) values.push_back(take<T>());
  }

  [[noreturn]] static void damaged() { throw DecodingError::dataCorrupted("the packed data is damaged", {}); }

private:
  std::string_view bytes(std::size_t count) {
    if (count > rest_.size() && source_) rest_ = source_->more(rest_, count);
    if (count > rest_.size()) damaged();
    const auto taken = rest_.substr(0, count);
    rest_.remove_prefix(count);
    return taken;
  }

  std::string_view rest_;
  PackSource* source_ = nullptr;
};

} // namespace velmora

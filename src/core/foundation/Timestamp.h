#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

class JsonValue;
class JsonReader;
template <typename T> struct JsonType;

// A UTC instant: whole seconds and nanoseconds since 1970, always normalised
// and clamped to the years -9999...9999. Written as RFC 3339 text with "Z".
class Timestamp {
public:
  static const Timestamp unixEpoch;
  static const Timestamp earliest; // -9999-01-01T00:00:00Z
  static const Timestamp latest;   // 9999-12-31T23:59:59.999999999Z

  constexpr Timestamp() = default;
  // Normalises and clamps; never fails.
  static Timestamp fromParts(std::int64_t seconds, std::int64_t nanoseconds);
  static Timestamp fromMilliseconds(std::int64_t milliseconds);
  // Seconds since 1970 as a double; cut down to whole milliseconds.
  static Timestamp fromDate(double secondsSince1970);
  // Text that must carry a zone; none when invalid.
  static std::optional<Timestamp> fromRfc3339(std::string_view text);
  // The recording service's text: the zone may be missing and then means UTC.
  static std::optional<Timestamp> fromPlaudTime(std::string_view text);

  std::int64_t seconds() const { return seconds_; }
  std::int32_t nanoseconds() const { return nanoseconds_; }
  std::string rfc3339() const;
  std::int64_t milliseconds() const;
  double date() const;

  // Durations are cut toward zero to whole nanoseconds; the result is clamped.
  Timestamp operator+(std::chrono::nanoseconds duration) const;
  Timestamp operator-(std::chrono::nanoseconds duration) const;
  Timestamp addingSeconds(double seconds) const;
  // The exact span between two instants (this minus other), in seconds.
  double secondsSince(const Timestamp& other) const;
  // The span as nanoseconds, saturating: the full range does not fit 64 bits.
  std::chrono::nanoseconds operator-(const Timestamp& other) const;

  auto operator<=>(const Timestamp&) const = default;
  bool operator==(const Timestamp&) const = default;

private:
  constexpr Timestamp(std::int64_t seconds, std::int32_t nanoseconds)
      : seconds_(seconds), nanoseconds_(nanoseconds) {}
  std::int64_t seconds_ = 0;
  std::int32_t nanoseconds_ = 0;
};

// A proleptic Gregorian date.
struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
  bool operator==(const CivilDate&) const = default;
};

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day);
CivilDate civilFromDays(std::int64_t days);
bool isGregorianLeapYear(std::int64_t year);
unsigned daysInMonth(std::int64_t year, unsigned month);

// In JSON a Timestamp is its RFC 3339 string; reading text that does not
// parse with a zone fails as corrupt data, "invalid RFC 3339 timestamp".
JsonValue toJson(const Timestamp& timestamp);
Timestamp fromJson(const JsonReader& reader, JsonType<Timestamp>);

// The injectable source of the current time.
class WallClock {
public:
  explicit WallClock(std::function<Timestamp()> now) : now_(std::move(now)) {}
  Timestamp now() const { return now_(); }
  static WallClock system();
  static WallClock fixed(Timestamp instant);

private:
  std::function<Timestamp()> now_;
};

} // namespace velmora

template <> struct std::hash<velmora::Timestamp> {
  std::size_t operator()(const velmora::Timestamp& t) const noexcept {
    return std::hash<std::int64_t>()(t.seconds()) * 31 + std::hash<std::int32_t>()(t.nanoseconds());
  }
};

/*
 * Turns a start time into the folder path of a recording and takes folder names apart again. The
 * start is first broken into calendar fields in the given time zone, and these are formatted into
 * month folders and identity. The remaining functions work on text alone: they split or join
 * identity and suffix, check shapes, and build or recognise the names of set-aside manifests.
 */
#include "core/archive/ArchiveLayout.h"

#include "core/archive/Manifest.h"
#include "core/foundation/Unicode.h"

#include <fmt/format.h>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <memory>

namespace velmora::ArchiveLayout {

namespace {

struct StartMinute {
  std::int32_t year;
  std::int32_t month;
  std::int32_t day;
  std::int32_t hour;
  std::int32_t minute;
};

// For an identifier ICU does not know, createTimeZone returns its unknown zone, which behaves as
// GMT, rather than null. isKnownTimeZone relies on this by comparing the result with that zone.
std::unique_ptr<icu::TimeZone> makeTimeZone(std::string_view identifier) {
  auto text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(identifier.data(), static_cast<int32_t>(identifier.size())));
  return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(text));
}

StartMinute startMinute(const Timestamp& startAt, std::string_view timeZone) {
  UErrorCode status = U_ZERO_ERROR;
  // The calendar adopts the zone and deletes it, hence the release.
  icu::GregorianCalendar calendar(makeTimeZone(timeZone).release(), status);
  // Proleptic, so that folder names agree with the RFC 3339 text of the start
  // also before 1582.
  calendar.setGregorianChange(U_DATE_MIN, status);
  // ICU takes milliseconds since the epoch as a double, so 1 s and 500000000 ns become 1.5 here
  // and 1500.0 below.
  const double seconds = static_cast<double>(startAt.seconds()) + startAt.nanoseconds() / 1e9;
  calendar.setTime(seconds * 1000.0, status);
  // The calendar fails only on an unusable instant, which a clamped Timestamp never is.
  return {calendar.get(UCAL_EXTENDED_YEAR, status), calendar.get(UCAL_MONTH, status) + 1,
          calendar.get(UCAL_DAY_OF_MONTH, status), calendar.get(UCAL_HOUR_OF_DAY, status),
          calendar.get(UCAL_MINUTE, status)};
}

bool isDigit(char byte) { return byte >= '0' && byte <= '9'; }

bool allDigits(std::string_view text) {
  for (char byte : text)
    if (!isDigit(byte)) return false;
  return true;
}

// " " + the ID + ".manifest.json". The set-aside names are built by
// appending: GCC 12 at -O3 takes a literal put before a temporary string
// ("." + text) for overlapping copies (-Wrestrict).
std::string setAsideEnding(std::string_view id) {
  std::string ending(" ");
  ending.append(id).append(Manifest::fileName);
  return ending;
}

} // namespace

std::string folderRelativePath(const Timestamp& startAt, std::string_view timeZone, int n) {
  const auto start = startMinute(startAt, timeZone);
  auto identity = fmt::format("{:04}-{:02}-{:02}_{:02}{:02}", start.year, start.month, start.day, start.hour,
                              start.minute);
  // The first folder of a minute carries no counter: n = 1 gives 2024/03/2024-03-05_0907, n = 2
  // gives 2024/03/2024-03-05_0907-2.
  if (n > 1) identity += fmt::format("-{}", n);
  return fmt::format("{:04}/{:02}/{}", start.year, start.month, identity);
}

std::string identity(std::string_view leaf) { return std::string(leaf.substr(0, leaf.find(' '))); }

std::optional<std::string> suffix(std::string_view leaf) {
  const auto space = leaf.find(' ');
  if (space == std::string_view::npos || space + 1 == leaf.size()) return std::nullopt;
  return std::string(leaf.substr(space + 1));
}

std::string leaf(std::string_view identity, const std::optional<std::string>& suffix) {
  if (!suffix || suffix->empty()) return std::string(identity);
  return std::string(identity) + " " + *suffix;
}

bool isPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::string setAsideManifestName(std::string_view leaf, std::string_view id) {
  const auto ending = setAsideEnding(id);
  // The inner minimum keeps the unsigned subtraction from wrapping when the ending alone fills the
  // limit. With a 36-byte ID the ending has 51 bytes, the leading dot makes 52, and 188 remain for
  // the folder name.
  const auto room = maxTrashableNameBytes - std::min(maxTrashableNameBytes, 1 + ending.size());
  std::string name(".");
  name.append(Unicode::prefixWithinBytes(leaf, room)).append(ending);
  return name;
}

bool isSetAsideManifestName(std::string_view name, std::string_view id) {
  const auto ending = setAsideEnding(id);
  // Something must precede the ending, but a leading dot is not demanded, so visible names match
  // too.
  return name.size() > ending.size() && name.ends_with(ending);
}

bool isIdentity(std::string_view text) {
  if (text.size() < 15) return false;
  const std::string_view minute = text.substr(0, 15);
  for (std::size_t i = 0; i < minute.size(); ++i) {
    // Here '0' stands for any digit, as in 2024-03-05_0907. Only the shape is checked:
    // 2024-99-99_9999 passes as well.
    const char expected = i == 4 || i == 7 ? '-' : i == 10 ? '_' : '0';
    if (expected == '0' ? !isDigit(minute[i]) : minute[i] != expected) return false;
  }
  if (text.size() == 15) return true;
  // A counter needs at least one digit after its dash, hence 17 characters; a bare trailing dash
  // fails.
  return text.size() >= 17 && text[15] == '-' && allDigits(text.substr(16));
}

bool isKnownTimeZone(std::string_view timeZone) {
  return *makeTimeZone(timeZone) != icu::TimeZone::getUnknown();
}

} // namespace velmora::ArchiveLayout

/*
 * Asks ICU for the default time zone and returns its identifier as UTF-8, such as "Europe/Berlin".
 */
#include "app/services/HostTimeZone.h"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

namespace velmora {

std::string hostTimeZone() {
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
  icu::UnicodeString id;
  zone->getID(id);
  std::string text;
  id.toUTF8String(text);
  return text;
}

} // namespace velmora

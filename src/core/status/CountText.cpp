/*
 * Builds number and noun for the status texts; the fixed nouns go through counted, which keeps the
 * singular rule in one place.
 */
#include "core/status/CountText.h"

#include <fmt/format.h>

namespace velmora::CountText {

std::string counted(std::int64_t count, std::string_view singular, std::string_view plural) {
  return fmt::format("{} {}", count, count == 1 ? singular : plural);
}

std::string recordings(std::int64_t count) { return counted(count, "recording", "recordings"); }

std::string files(std::int64_t count) { return counted(count, "file", "files"); }

} // namespace velmora::CountText

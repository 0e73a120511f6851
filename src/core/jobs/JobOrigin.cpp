/*
 * Maps origins to names and back; the reverse lookup compares with jobOriginName's own results, so
 * the spellings stand in one place.
 */
#include "core/jobs/JobOrigin.h"

namespace velmora {

std::string_view jobOriginName(JobOrigin origin) {
  switch (origin) {
  case JobOrigin::user:
    return "user";
  case JobOrigin::background:
    return "background";
  }
  return "user";
}

std::optional<JobOrigin> jobOriginFromName(std::string_view name) {
  for (auto origin : allJobOrigins)
    if (jobOriginName(origin) == name) return origin;
  return std::nullopt;
}

} // namespace velmora

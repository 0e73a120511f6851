/*
 * Interprets response headers, giving nothing when they are missing or, for the retry delay, not a
 * usable number.
 */
#include "core/http/HTTPResponse.h"

#include "core/foundation/DecimalInteger.h"
#include "core/foundation/Unicode.h"

namespace velmora {

std::optional<std::string> HTTPResponse::requestID() const {
  if (auto id = headers.value("x-request-id")) return id;
  return headers.value("request-id");
}

std::optional<std::chrono::seconds> HTTPResponse::retryAfter() const {
  const auto header = headers.value("retry-after");
  if (!header) return std::nullopt;
  const auto seconds = parseDecimalInteger(Unicode::trimmingWhitespace(*header));
  // Zero passes and comes back as 0 seconds, distinct from an absent header.
  if (!seconds || *seconds < 0) return std::nullopt;
  return std::chrono::seconds(*seconds);
}

} // namespace velmora

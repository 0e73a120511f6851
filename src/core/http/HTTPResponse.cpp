#include "core/http/HTTPResponse.h"

#include "core/foundation/Unicode.h"

#include <charconv>
#include <cstdint>

namespace velmora {

namespace {

// An optional sign, then ASCII digits only.
std::optional<std::int64_t> parseDecimal(std::string_view text) {
  const bool hasSign = !text.empty() && (text.front() == '+' || text.front() == '-');
  if (text.size() <= (hasSign ? 1u : 0u)) return std::nullopt;
  const char first = text[hasSign ? 1 : 0];
  if (first < '0' || first > '9') return std::nullopt;
  // from_chars takes a minus sign but not a plus sign.
  if (text.front() == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

} // namespace

std::optional<std::string> HTTPResponse::requestID() const {
  if (auto id = headers.value("x-request-id")) return id;
  return headers.value("request-id");
}

std::optional<std::chrono::seconds> HTTPResponse::retryAfter() const {
  const auto header = headers.value("retry-after");
  if (!header) return std::nullopt;
  const auto seconds = parseDecimal(Unicode::trimmingWhitespace(*header));
  if (!seconds || *seconds < 0) return std::nullopt;
  return std::chrono::seconds(*seconds);
}

} // namespace velmora

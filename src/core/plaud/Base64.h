#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// Standard Base64 (RFC 4648 section 4) with "=" padding.
std::string base64Encode(std::string_view bytes);

// URL-safe Base64 (RFC 4648 section 5) without padding.
std::string base64URLEncode(std::string_view bytes);
// Accepts only the URL-safe alphabet, no padding; none for anything else.
std::optional<std::string> base64URLDecode(std::string_view text);

} // namespace velmora

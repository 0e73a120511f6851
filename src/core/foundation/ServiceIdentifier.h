#pragma once

#include "core/foundation/JsonReader.h"

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// Whether a code or request ID read from a service's error body may be kept:
// 1 to 64 bytes, each an ASCII letter, digit, ".", "_" or "-". Anything else
// is dropped, so that no odd text from a server reaches logs or stored records.
bool isServiceIdentifier(std::string_view text);

// The text under `key` of a JSON object when it passes the check above;
// none for a missing key, another type, or when `object` is no object.
std::optional<std::string> serviceIdentifierMember(const JsonReader& object, std::string_view key);

// Whether an identifier from a service may become one segment of a request
// path: 1 to 128 bytes, each an ASCII letter, digit, "_" or "-".
bool isSafePathSegment(std::string_view text);

} // namespace velmora

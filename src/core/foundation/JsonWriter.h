#pragma once

#include "core/foundation/JsonValue.h"

#include <string>
#include <string_view>

namespace velmora::JsonWriter {

// Appends the text of `value` at depth `indent`, pretty (two-space indent,
// ": " separator) or compact (no white space outside strings).
void write(const JsonValue& value, bool pretty, int indent, std::string& into);

// Appends `text` as a quoted JSON string; only the quotation mark, the
// backslash and controls below U+0020 are escaped.
void writeString(std::string_view text, std::string& into);

} // namespace velmora::JsonWriter

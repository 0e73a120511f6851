#pragma once

#include "core/foundation/Error.h"
#include "core/foundation/JsonValue.h"

#include <string>
#include <string_view>

namespace velmora::JsonWriter {

enum class Form {
  // No white space outside strings.
  compact,
  // A two-space indent and ": " between key and value.
  pretty,
};

// Appends the text of `value` at depth `indent` in the given form.
void write(const JsonValue& value, Form form, int indent, std::string& into);

// Appends `text` as a quoted JSON string; only the quotation mark, the
// backslash and controls below U+0020 are escaped.
void writeString(std::string_view text, std::string& into);

// A value that the request-body form cannot write: a text that is not UTF-8.
class WriteError : public Error {
public:
  using Error::Error;
};

// The form of a request body sent to a service: compact, the members of
// every object in the byte order of their keys, every "/" written as "\/".
// Unlike the stored form it refuses a text that is not UTF-8 (WriteError)
// instead of repairing it, so a request never carries text other than the
// one given.
std::string requestBody(const JsonValue& value);

} // namespace velmora::JsonWriter

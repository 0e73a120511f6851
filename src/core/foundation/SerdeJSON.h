#pragma once

#include "core/foundation/JsonEncoding.h"
#include "core/foundation/JsonReader.h"
#include "core/foundation/JsonWriter.h"

#include <string>
#include <string_view>

// The one JSON writer of every stored file: the same value always gives the
// same bytes. Reading goes through JsonReader.
namespace velmora::SerdeJSON {

template <typename T> JsonValue encodeValue(const T& value) { return encodeJson(value); }

// Pretty form with a two-space indent, no line feed at the end.
template <typename T> std::string encodePretty(const T& value) {
  std::string out;
  JsonWriter::write(encodeValue(value), JsonWriter::Form::pretty, 0, out);
  return out;
}

// The same, with one line feed at the end.
template <typename T> std::string encodePrettyWithNewline(const T& value) {
  return encodePretty(value) + '\n';
}

// No white space outside strings, never a final line feed.
template <typename T> std::string encodeCompact(const T& value) {
  std::string out;
  JsonWriter::write(encodeValue(value), JsonWriter::Form::compact, 0, out);
  return out;
}

template <typename T> T decode(std::string_view bytes) { return JsonReader::parse(bytes).as<T>(); }
// Text read into a string with room beyond its end is parsed where it lies.
template <typename T> T decode(const std::string& bytes) { return JsonReader::parse(bytes).as<T>(); }
template <typename T> T decode(const char* bytes) { return decode<T>(std::string_view(bytes)); }

} // namespace velmora::SerdeJSON

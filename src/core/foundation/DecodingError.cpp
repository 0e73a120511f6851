/*
 * Turns failures of reading JSON into one-line texts. The factories hand kind, detail and path to
 * the private constructor, which has the text built for the base class and keeps the parts as
 * fields. describeDecodingError later gets that finished text back out of an exception pointer.
 */
#include "core/foundation/DecodingError.h"

namespace velmora {
namespace {

std::string describe(DecodingError::Kind kind, const std::string& detail, const CodingPath& path) {
  switch (kind) {
  case DecodingError::Kind::typeMismatch:
    return "invalid type, expected " + detail + codingPathLocation(path);
  case DecodingError::Kind::valueNotFound:
    return "invalid null, expected " + detail + codingPathLocation(path);
  case DecodingError::Kind::keyNotFound:
    return "missing field `" + detail + "`" + codingPathLocation(path);
  // The detail is left out of the text here; callers get it through detail().
  case DecodingError::Kind::dataCorrupted:
    // Corruption before any key was read means the text is not JSON at all.
    return path.empty() ? "invalid JSON" : "invalid value" + codingPathLocation(path);
  }
  return "invalid value";
}

} // namespace

// The base is initialised first, so the text is made before detail and path are moved from.
DecodingError::DecodingError(Kind kind, std::string detail, CodingPath path)
    : Error(describe(kind, detail, path)), kind_(kind), detail_(std::move(detail)), path_(std::move(path)) {}

DecodingError DecodingError::typeMismatch(std::string expectedType, CodingPath path) {
  return DecodingError(Kind::typeMismatch, std::move(expectedType), std::move(path));
}

DecodingError DecodingError::valueNotFound(std::string expectedType, CodingPath path) {
  return DecodingError(Kind::valueNotFound, std::move(expectedType), std::move(path));
}

DecodingError DecodingError::keyNotFound(std::string key, CodingPath path) {
  return DecodingError(Kind::keyNotFound, std::move(key), std::move(path));
}

DecodingError DecodingError::dataCorrupted(std::string debugDescription, CodingPath path) {
  return DecodingError(Kind::dataCorrupted, std::move(debugDescription), std::move(path));
}

std::string codingPathLocation(const CodingPath& path) {
  if (path.empty()) return "";
  std::string text;
  for (const auto& key : path) {
    if (key.intValue) {
      text.append("[").append(std::to_string(*key.intValue)).append("]");
    } else {
      // A dot goes only between a key and what precedes it: items, 2, name gives items[2].name,
      // and a path that starts with index 0 begins "[0]".
      if (!text.empty()) text += '.';
      text += key.stringValue;
    }
  }
  return " at `" + text + "`";
}

std::string describeDecodingError(const std::exception_ptr& error) {
  try {
    // Rethrowing a null pointer is undefined, so null skips to the general text below.
    if (error) std::rethrow_exception(error);
  } catch (const DecodingError& decoding) {
    return decoding.description();
  } catch (...) {
  }
  return "invalid JSON";
}

} // namespace velmora

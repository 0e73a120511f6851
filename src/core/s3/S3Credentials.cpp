/*
 * Checks both parts of a key pair with the parser for provider keys and turns its failures into
 * S3Credentials::ParseError, whose texts speak of the access key.
 */
#include "core/s3/S3Credentials.h"

#include "core/foundation/APIKey.h"

#include <ostream>

namespace velmora {

namespace {

std::string describe(S3Credentials::ParseError::Kind kind) {
  return kind == S3Credentials::ParseError::Kind::empty ? "the access key is empty"
                                                        : "the access key contains unexpected characters";
}

} // namespace

S3Credentials::ParseError::ParseError(Kind kind) : Error(describe(kind)), kind_(kind) {}

// The members are initialised in the order of their declaration, so when both parts are bad the
// access key ID is the one reported.
S3Credentials::S3Credentials(std::string_view accessKeyID, std::string_view secretAccessKey)
    : accessKeyID_(parse(accessKeyID)), secretAccessKey_(parse(secretAccessKey)) {}

// The same rule as a provider key; only the texts of its failures differ.
std::string S3Credentials::parse(std::string_view text) {
  try {
    return APIKey::parse(text).expose();
  } catch (const APIKey::ParseError& error) {
    // Any kind other than empty becomes unexpectedCharacters.
    throw ParseError(error.kind() == APIKey::ParseError::Kind::empty
                         ? ParseError::Kind::empty
                         : ParseError::Kind::unexpectedCharacters);
  }
}

void PrintTo(const S3Credentials&, std::ostream* stream) { *stream << S3Credentials::description(); }

} // namespace velmora

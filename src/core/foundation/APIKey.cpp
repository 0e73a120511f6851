/*
 * Makes keys from text: parse() trims, checks and only then calls the private constructor, so a
 * key's text has passed the checks. A refusal is thrown as a ParseError whose message follows from
 * its kind.
 */
#include "core/foundation/APIKey.h"

#include "core/foundation/Unicode.h"

#include <algorithm>
#include <ostream>

namespace velmora {

namespace {

constexpr std::size_t maximumLength = 512;

std::string describe(APIKey::ParseError::Kind kind) {
  switch (kind) {
  case APIKey::ParseError::Kind::empty:
    return "the key is empty";
  case APIKey::ParseError::Kind::unexpectedCharacters:
    return "the key contains unexpected characters";
  }
  return "the key contains unexpected characters";
}

// Printable ASCII without the space: any other byte, UTF-8 lead and trail
// bytes included, has no place in a key.
bool isKeyByte(char byte) {
  // Plain char may be signed: byte 0xC3 would be negative, but as 195 it is plainly above 126 and
  // refused.
  const auto code = static_cast<unsigned char>(byte);
  return code >= 33 && code <= 126;
}

} // namespace

APIKey::ParseError::ParseError(Kind kind) : Error(describe(kind)), kind_(kind) {}

APIKey APIKey::parse(std::string_view text) {
  std::string trimmed = Unicode::trimmingWhitespace(text);
  if (trimmed.empty()) throw ParseError(ParseError::Kind::empty);
  // Length counts after trimming, so 512 characters between spaces pass; 513 are refused under the
  // same kind as a bad character.
  if (trimmed.size() > maximumLength || !std::all_of(trimmed.begin(), trimmed.end(), isKeyByte))
    throw ParseError(ParseError::Kind::unexpectedCharacters);
  return APIKey(std::move(trimmed));
}

void PrintTo(const APIKey& key, std::ostream* stream) { *stream << key.description(); }

} // namespace velmora

/*
 * Reduces endpoint, bucket and prefix to one SHA-256 fingerprint; letter case and trailing slashes
 * count only in the bucket and prefix.
 */
#include "core/bucket/BucketPlace.h"

#include "core/foundation/Digest.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace velmora {

namespace {

// The root locale keeps the result independent of the user's language.
std::string lowercased(std::string_view text) {
  auto unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  std::string lowered;
  unicode.toLower(icu::Locale::getRoot()).toUTF8String(lowered);
  return lowered;
}

} // namespace

BucketPlace::BucketPlace(std::string_view endpoint, std::string_view bucket, std::string_view prefix) {
  auto normalized = lowercased(endpoint);
  while (normalized.ends_with('/')) normalized.pop_back();
  // The NUL separators keep "ab" with "c" apart from "a" with "bc".
  std::string input = normalized;
  input += '\0';
  input += bucket;
  input += '\0';
  input += prefix;
  fingerprint = Digest::sha256Hex(input);
}

} // namespace velmora

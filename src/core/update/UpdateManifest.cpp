/*
 * Turns the server's answer into a manifest in stages: the size limit, the JSON types, the form of
 * each field, and last the place of the image. The stages run in that order and the first failure
 * is thrown, so a caller gets either a complete manifest or one error kind.
 */
#include "core/update/UpdateManifest.h"

#include "core/foundation/AsciiCase.h"
#include "core/foundation/DecodingError.h"
#include "core/foundation/JsonReader.h"
#include "core/update/UpdateCheckError.h"

#include <algorithm>
#include <optional>

namespace velmora {

namespace {

// The document as written, before any rule beyond its JSON types.
struct ManifestDocument {
  std::string version;
  std::string minimumSystem;
  std::string url;
  std::int64_t size;
  std::string sha256;
};

ManifestDocument readDocument(std::string_view body) {
  try {
    const auto reader = JsonReader::parse(body);
    return ManifestDocument{
        .version = reader.required<std::string>("version"),
        .minimumSystem = reader.required<std::string>("minimum_system"),
        .url = reader.required<std::string>("url"),
        .size = reader.required<std::int64_t>("size"),
        .sha256 = reader.required<std::string>("sha256"),
    };
  } catch (const DecodingError&) {
    // A missing field, a wrong type and broken JSON all end up as the same kind.
    throw UpdateCheckError::malformed();
  }
}

// Upper-case digits are refused, not converted.
bool isDigest(std::string_view text) {
  const auto isLowerHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  return text.size() == 64 && std::all_of(text.begin(), text.end(), isLowerHex);
}

// Unwraps a parse result, so that a field that does not parse ends the whole reading.
template <typename T> T required(std::optional<T> value) {
  if (!value) throw UpdateCheckError::malformed();
  return std::move(*value);
}

// The image must have a host, which is dereferenced here unchecked. Its scheme must be https even
// when the base uses plain http.
bool isOnHostOf(const Url& image, const Url& base) {
  if (!image.scheme() || asciiLowercased(*image.scheme()) != "https") return false;
  return base.host() && asciiLowercased(*image.host()) == asciiLowercased(*base.host());
}

} // namespace

UpdateManifest UpdateManifest::parse(std::string_view body, const Url& base) {
  // An answer of exactly maxBytes still passes.
  if (body.size() > maxBytes) throw UpdateCheckError::tooLarge();
  auto document = readDocument(body);
  auto manifest = UpdateManifest{
      .version = required(AppVersion::parse(document.version)),
      .minimumSystem = required(SystemVersion::parse(document.minimumSystem)),
      .url = required(Url::parse(document.url)),
      .size = document.size,
      .sha256 = std::move(document.sha256),
  };
  // Must come before isOnHostOf, which relies on the host being there.
  if (!manifest.url.host() || manifest.url.host()->empty()) throw UpdateCheckError::malformed();
  if (manifest.size < 1 || !isDigest(manifest.sha256)) throw UpdateCheckError::malformed();
  // Comes last, so wrongHost is reported only for a manifest that is otherwise well formed.
  if (!isOnHostOf(manifest.url, base)) throw UpdateCheckError::wrongHost();
  return manifest;
}

} // namespace velmora

/*
 * Decides whether the storage settings are complete and well formed, and converts them to and from
 * JSON. There are two levels: isConfigured asks only whether the copy is on and names a place,
 * while validate applies the strict text rules and throws at the first one broken. Reading JSON
 * checks the keys but not those rules, so a caller that needs valid settings has to call validate
 * itself.
 */
#include "core/settings/StorageSettings.h"

#include "core/foundation/AsciiCase.h"
#include "core/foundation/JsonEncoding.h"
#include "core/foundation/Unicode.h"
#include "core/foundation/Url.h"
#include "core/settings/RecordFields.h"
#include "core/settings/SettingsError.h"
#include "core/settings/SettingsValidation.h"

#include <algorithm>
#include <array>

namespace velmora {

namespace {

bool isLowerOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Expects a host already in lower case. The IPv6 loopback is listed with and without brackets, so
// either spelling of the host matches.
bool isLoopbackHost(std::string_view host) {
  static constexpr std::array<std::string_view, 4> loopbackHosts{"localhost", "127.0.0.1", "::1", "[::1]"};
  return std::find(loopbackHosts.begin(), loopbackHosts.end(), host) != loopbackHosts.end();
}

bool isRegion(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(),
                                      [](char c) { return asciiLetterOrDigit(c) || c == '-' || c == '_'; });
}

} // namespace

// Weaker than validate: a blank endpoint counts as missing, but a bucket of one space or a
// malformed URL still names a place.
bool StorageSettings::namesAPlace() const {
  return !Unicode::trimmingWhitespace(endpoint).empty() && !bucket.empty();
}

bool StorageSettings::isConfigured() const { return enabled && namesAPlace(); }

void StorageSettings::validate() const {
  // Settings that are switched off may stay half filled in, so none of the rules below apply to
  // them.
  if (!enabled) return;
  if (!isEndpoint(endpoint))
    throw SettingsError::invalid(
        "storage.endpoint must be an https URL (http only for localhost), without a path");
  if (!isRegion(region))
    throw SettingsError::invalid("storage.region must be letters, digits and dashes, such as auto");
  if (!isBucketName(bucket))
    throw SettingsError::invalid(
        "storage.bucket must be 3 to 63 lower-case letters, digits, dots and dashes");
  if (!isPrefix(prefix))
    throw SettingsError::invalid("storage.prefix must be empty or a folder ending in /, without // or ..");
}

bool StorageSettings::isEndpoint(std::string_view text) {
  // An http or https URL with a host, without blanks, query or fragment ...
  if (!isHTTPURL(text)) return false;
  // The result, its scheme and its host are dereferenced below without a check, which relies on
  // isHTTPURL having refused text that lacks them.
  auto url = Url::parse(text);
  // ... and without user information or a path beyond "/".
  if (url->user() || url->password()) return false;
  if (!url->path().empty() && url->path() != "/") return false;
  // Scheme and host are compared in lower case, so their spelling does not matter: http passes for
  // LOCALHOST but not for example.com.
  return asciiLowercased(*url->scheme()) == "https" || isLoopbackHost(asciiLowercased(*url->host()));
}

bool StorageSettings::isBucketName(std::string_view text) {
  if (text.size() < 3 || text.size() > 63) return false;
  if (!isLowerOrDigit(text.front()) || !isLowerOrDigit(text.back())) return false;
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return isLowerOrDigit(c) || c == '.' || c == '-'; });
}

bool StorageSettings::isPrefix(std::string_view text) {
  if (text.empty()) return true;
  // The 512 bytes include the final slash.
  if (text.size() > 512 || !text.ends_with('/')) return false;
  auto printable = [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte >= 0x21 && byte <= 0x7E && c != '\\';
  };
  // Spaces, control characters, backslashes and bytes outside ASCII are refused.
  if (!std::all_of(text.begin(), text.end(), printable)) return false;
  // Without the final slash the split leaves no empty last piece: "a/b/" gives "a" and "b" and
  // passes. "a//" still leaves "a" and an empty piece, and "/" alone leaves one empty piece, so
  // both are refused.
  auto folders = text.substr(0, text.size() - 1);
  std::size_t start = 0;
  while (true) {
    auto end = folders.find('/', start);
    auto piece = folders.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (piece.empty() || piece == "." || piece == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

JsonValue toJson(const StorageSettings& settings) {
  return JsonObjectBuilder()
      .set("enabled", settings.enabled)
      .set("endpoint", settings.endpoint)
      .set("region", settings.region)
      .set("bucket", settings.bucket)
      .set("prefix", settings.prefix)
      .set("upload_videos", settings.uploadVideos)
      .build();
}

StorageSettings fromJson(const JsonReader& reader, JsonType<StorageSettings>) {
  // Keep this list in step with the keys toJson writes, or saved settings would hold a key that is
  // not accepted here.
  rejectUnknownKeys(reader, {"enabled", "endpoint", "region", "bucket", "prefix", "upload_videos"});
  StorageSettings settings;
  readField(reader, "enabled", settings.enabled);
  readField(reader, "endpoint", settings.endpoint);
  readField(reader, "region", settings.region);
  readField(reader, "bucket", settings.bucket);
  readField(reader, "prefix", settings.prefix);
  readField(reader, "upload_videos", settings.uploadVideos);
  return settings;
}

} // namespace velmora

/*
 * Converts the remembered update state to JSON and back, with versions written as text and parsed
 * again on the way in. Both directions spell out the same five keys, so a key renamed in one only
 * would make its stored value read as absent.
 */
#include "core/update/UpdateState.h"

#include "core/foundation/JsonEncoding.h"
#include "core/foundation/JsonReader.h"

#include <string>

namespace velmora {

namespace {

template <typename Version> std::optional<std::string> versionText(const std::optional<Version>& version) {
  if (!version) return std::nullopt;
  return version->description();
}

template <typename Version>
std::optional<Version> readVersion(const JsonReader& reader, std::string_view key) {
  const auto text = reader.optional<std::string>(key);
  if (!text) return std::nullopt;
  auto version = Version::parse(*text);
  // Text that is present but does not parse fails the decoding, so a damaged version is not taken
  // for one never stored. UpdateStore::load then falls back to the empty state for every field.
  if (!version) reader.member(key).fail("not a version");
  return version;
}

} // namespace

JsonValue toJson(const UpdateState& state) {
  return JsonObjectBuilder()
      .setIfPresent("checked_at", state.checkedAt)
      .setIfPresent("failed_at", state.failedAt)
      .setIfPresent("latest_version", versionText(state.latest))
      .setIfPresent("latest_minimum_system", versionText(state.latestMinimumSystem))
      .setIfPresent("offered_version", versionText(state.offered))
      .build();
}

UpdateState fromJson(const JsonReader& reader, JsonType<UpdateState>) {
  return UpdateState{
      .checkedAt = reader.optional<Timestamp>("checked_at"),
      .failedAt = reader.optional<Timestamp>("failed_at"),
      .latest = readVersion<AppVersion>(reader, "latest_version"),
      .latestMinimumSystem = readVersion<SystemVersion>(reader, "latest_minimum_system"),
      .offered = readVersion<AppVersion>(reader, "offered_version"),
  };
}

} // namespace velmora

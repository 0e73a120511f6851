/*
 * Reads the service's JSON answers into plain structs. The JsonType tag selects the fromJson
 * overload, and each overload pulls its fields from the reader as required or optional, which
 * decides whether a missing field fails the read or leaves a default. Summaries and details go
 * through one shared template.
 */
#include "core/plaud/PlaudModels.h"

#include "core/foundation/JsonReader.h"
#include "core/foundation/Unicode.h"

namespace velmora {

namespace {

// Does not use parsePlaudTime, so that a bad text is reported by the reader at the "start_at"
// member. The dereference relies on fail() not returning.
Timestamp readStartAt(const JsonReader& reader) {
  const auto text = reader.required<std::string>("start_at");
  const auto instant = Timestamp::fromPlaudTime(text);
  if (!instant) reader.member("start_at").fail("invalid timestamp");
  return *instant;
}

// The fields a summary and a detail share, read in the order the API lists them.
template <typename Record> Record readRecordingFields(const JsonReader& reader) {
  Record record;
  record.id = reader.required<std::string>("id");
  // A recording without a name is accepted and gets an empty one, whereas a missing ID, start or
  // duration fails the whole record.
  record.name = reader.optional<std::string>("name").value_or("");
  record.startAt = readStartAt(reader);
  record.duration = reader.required<std::uint64_t>("duration");
  record.serialNumber = reader.optional<std::string>("serial_number");
  return record;
}

} // namespace

std::optional<std::string> PlaudUser::displayName() const {
  // Trimming serves only the test: "  " gives no name, while " Ann " comes back with its spaces.
  if (!nickname || Unicode::trimmingWhitespace(*nickname).empty()) return std::nullopt;
  return nickname;
}

// The placeholder is printed even when there is no nickname, so the text does not reveal whether
// one is set.
std::string PlaudUser::description() const { return "PlaudUser(id: " + id + ", nickname: <redacted>)"; }

std::string TokenResponse::description() const { return "TokenResponse(token_type: " + tokenType + ", ..)"; }

Timestamp parsePlaudTime(std::string_view text) {
  const auto instant = Timestamp::fromPlaudTime(text);
  if (!instant) throw PlaudTimeError();
  return *instant;
}

PlaudUser fromJson(const JsonReader& reader, JsonType<PlaudUser>) {
  PlaudUser user;
  user.id = reader.required<std::string>("id");
  user.nickname = reader.optional<std::string>("nickname");
  return user;
}

RecordingSummary fromJson(const JsonReader& reader, JsonType<RecordingSummary>) {
  return readRecordingFields<RecordingSummary>(reader);
}

ListPage fromJson(const JsonReader& reader, JsonType<ListPage>) {
  ListPage page;
  page.data = reader.required<std::vector<RecordingSummary>>("data");
  page.page = reader.optional<std::uint32_t>("page");
  page.pageSize = reader.optional<std::uint32_t>("page_size");
  return page;
}

RecordingDetail fromJson(const JsonReader& reader, JsonType<RecordingDetail>) {
  auto detail = readRecordingFields<RecordingDetail>(reader);
  // A missing link is no error here; the caller has to check for it before downloading.
  detail.presignedURL = reader.optional<std::string>("presigned_url");
  return detail;
}

TokenResponse fromJson(const JsonReader& reader, JsonType<TokenResponse>) {
  TokenResponse response;
  response.accessToken = reader.required<std::string>("access_token");
  response.refreshToken = reader.required<std::string>("refresh_token");
  // Without the key the struct's default "bearer" stays. A key that is present is read as
  // required, so the default does not stand in for it.
  if (reader.contains("token_type")) response.tokenType = reader.required<std::string>("token_type");
  response.expiresIn = reader.optional<std::uint64_t>("expires_in");
  return response;
}

} // namespace velmora

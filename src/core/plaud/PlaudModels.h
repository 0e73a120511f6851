#pragma once

#include "core/foundation/Error.h"
#include "core/foundation/Timestamp.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The answer bodies of the Plaud developer API. They are only ever read,
// never written back.
namespace velmora {

class JsonReader;
template <typename T> struct JsonType;

// The current user. Its text form hides the nickname.
struct PlaudUser {
  std::string id;
  std::optional<std::string> nickname;

  // The nickname as received, when it holds more than white space.
  std::optional<std::string> displayName() const;
  std::string description() const;
  bool operator==(const PlaudUser&) const = default;
};

// One element of a file-list page.
struct RecordingSummary {
  std::string id;
  std::string name;
  Timestamp startAt;
  std::uint64_t duration = 0; // milliseconds
  std::optional<std::string> serialNumber;

  bool operator==(const RecordingSummary&) const = default;
};

// One page of the file list. The page numbers are accepted but not used.
struct ListPage {
  std::vector<RecordingSummary> data;
  std::optional<std::uint32_t> page;
  std::optional<std::uint32_t> pageSize;

  bool operator==(const ListPage&) const = default;
};

// One recording with its time-limited download link, when audio is ready.
struct RecordingDetail {
  std::string id;
  std::string name;
  Timestamp startAt;
  std::uint64_t duration = 0; // milliseconds
  std::optional<std::string> serialNumber;
  std::optional<std::string> presignedURL;

  bool operator==(const RecordingDetail&) const = default;
};

// The answer of the OAuth token endpoint. Its text form shows no token.
struct TokenResponse {
  std::string accessToken;
  std::string refreshToken;
  std::string tokenType = "bearer";
  std::optional<std::uint64_t> expiresIn; // seconds

  std::string description() const;
  bool operator==(const TokenResponse&) const = default;
};

class PlaudTimeError : public Error {
public:
  PlaudTimeError() : Error("invalid timestamp") {}
};

// Reads a Plaud "start_at" text; the zone may be missing and then means UTC.
// Throws PlaudTimeError.
Timestamp parsePlaudTime(std::string_view text);

PlaudUser fromJson(const JsonReader& reader, JsonType<PlaudUser>);
RecordingSummary fromJson(const JsonReader& reader, JsonType<RecordingSummary>);
ListPage fromJson(const JsonReader& reader, JsonType<ListPage>);
RecordingDetail fromJson(const JsonReader& reader, JsonType<RecordingDetail>);
TokenResponse fromJson(const JsonReader& reader, JsonType<TokenResponse>);

} // namespace velmora

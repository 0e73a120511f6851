#pragma once

#include "core/foundation/Timestamp.h"
#include "core/http/HTTPRequest.h"
#include "core/s3/S3Credentials.h"

#include <optional>
#include <string>
#include <string_view>

// AWS Signature Version 4 as S3 uses it, in the Authorization header only:
// the payload hash is the caller's, the host line comes from the URL, every
// other field but User-Agent and Authorization is signed, and the path is
// encoded once, piece by piece, without normalisation.
namespace velmora::S3Signer {

inline constexpr std::string_view algorithm = "AWS4-HMAC-SHA256";
// The hex SHA-256 of no bytes: the payload hash of a request without a body.
inline constexpr std::string_view emptyPayloadHash =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

struct Canonical {
  // The request to sign, with x-amz-date and x-amz-content-sha256 set.
  HTTPRequest request;
  std::string text;
  // The signed header names joined by ";".
  std::string signedHeaders;
};

// The request date (20240305T070809Z) and the day (20240305) of an instant,
// in UTC, the fraction of a second dropped.
struct Dates {
  std::string requestDate;
  std::string day;
};

// A copy of the request with x-amz-date, x-amz-content-sha256 and
// Authorization set (each replacing any field of its name). Cannot fail.
HTTPRequest sign(const HTTPRequest& request, std::string_view payloadHash, const S3Credentials& credentials,
                 std::string_view region, std::string_view service, Timestamp at);

Canonical canonicalRequest(const HTTPRequest& request, std::string_view payloadHash,
                           std::string_view amzDate);
// The 32-byte key of one day, region and service.
std::string signingKey(std::string_view secret, std::string_view day, std::string_view region,
                       std::string_view service);
// The canonical forms of a percent-encoded path and query.
std::string canonicalPath(std::string_view path);
std::string canonicalQuery(std::optional<std::string_view> query);
// Every UTF-8 byte but A-Z, a-z, 0-9, "-", ".", "_" and "~" as "%" and two
// upper-case hex digits; "/" included.
std::string uriEncode(std::string_view text);
std::string sha256Hex(std::string_view bytes);
Dates dates(Timestamp at);

} // namespace velmora::S3Signer

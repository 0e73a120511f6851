#pragma once

#include "core/foundation/Timestamp.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

// One page of a listing (ListObjectsV2), and the readers of the storage's
// other XML answers: the start and completion of a multipart upload and
// error bodies. Readers that fail throw S3Error::parse with the request id
// they are given.
struct S3Listing {
  struct Entry {
    // Exactly as listed (decoded when the page says its keys are URL-encoded).
    std::string key;
    // Normalised.
    std::string etag;
    std::int64_t size = 0;
    std::optional<Timestamp> lastModified = std::nullopt;
    bool operator==(const Entry&) const = default;
  };

  struct ErrorBody {
    std::optional<std::string> code = std::nullopt;
    std::optional<std::string> requestID = std::nullopt;
    bool operator==(const ErrorBody&) const = default;
  };

  // A multipart upload the storage holds open.
  struct OpenUpload {
    std::string key;
    std::string uploadID;
    std::optional<Timestamp> initiated = std::nullopt;
    bool operator==(const OpenUpload&) const = default;
  };

  // One page of a ListMultipartUploadsResult.
  struct UploadsPage {
    std::vector<OpenUpload> uploads;
    // The key and upload ID markers of the next page, when more follows.
    std::optional<std::pair<std::string, std::string>> next;
    bool operator==(const UploadsPage&) const = default;
  };

  std::vector<Entry> entries;
  // Present only when the page says that more follows.
  std::optional<std::string> nextContinuationToken;

  bool operator==(const S3Listing&) const = default;

  // A ListBucketResult page; fails with what "listing". A page that declares
  // the encoding type "url" has its keys percent-decoded ("+" as a space).
  static S3Listing parse(std::string_view body, const std::optional<std::string>& requestID);
  // A ListMultipartUploadsResult page; fails with what "multipart uploads".
  static UploadsPage uploads(std::string_view body, const std::optional<std::string>& requestID);
  // The UploadId of an InitiateMultipartUploadResult; fails with what "multipart upload".
  static std::string uploadID(std::string_view body, const std::optional<std::string>& requestID);
  // The normalised ETag of a CompleteMultipartUploadResult; fails with what
  // "multipart completion".
  static std::string completedETag(std::string_view body, const std::optional<std::string>& requestID);
  // The code and request id of an "Error" document; none for anything else.
  static std::optional<ErrorBody> errorBody(std::string_view body);

  // Trimmed, without a leading "W/" and without one pair of surrounding
  // double quotes: the form in which ETags are held and compared.
  static std::string normalizedETag(std::string_view etag);
  // The text when it is 1 to 128 ASCII letters, digits and "+-./=_".
  static std::optional<std::string> identifier(std::string_view text);
};

} // namespace velmora

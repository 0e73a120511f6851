#pragma once

#include "core/foundation/Timestamp.h"
#include "core/http/HTTPRequest.h"
#include "core/http/HTTPResponse.h"
#include "core/http/RetryPolicy.h"
#include "core/http/Sleeper.h"
#include "core/http/Transport.h"
#include "core/s3/S3Credentials.h"
#include "core/s3/S3Error.h"
#include "core/s3/S3Listing.h"
#include "core/s3/S3ObjectInfo.h"
#include "core/s3/S3WriteCondition.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

// The client of one bucket of an S3-compatible storage, addressed path-style
// (endpoint, bucket, key). Every attempt of every request is signed anew
// (Signature Version 4) at its own time and sent under the retry policy;
// every answer it does not accept becomes an S3Error. Objects move between
// files and the storage, never through memory. Operations throw S3Error, or
// CancellationError when `stop` is triggered. The client holds no mutable
// state: one value may serve several operations at once. It never logs.
class S3Client {
public:
  // When and how a file is uploaded in parts.
  struct Multipart {
    // A file larger than this goes in parts.
    std::int64_t threshold;
    // The size of every part but the last; at least 1.
    std::int64_t partSize;

    Multipart(std::int64_t threshold, std::int64_t partSize);
    static const Multipart standard;
    bool operator==(const Multipart&) const = default;
  };

  // Parts of one upload sent at once, each straight from its range of the
  // file: enough that a large file travelling alone, as the last of a push,
  // keeps as many requests under way as four files of their own would.
  static constexpr std::size_t partsAtOnce = 8;

  // Bytes received or sent so far; may be called from another thread.
  using Progress = std::function<void(std::int64_t bytes)>;
  // Told each new multipart upload's ID before its first part is sent.
  using UploadStarted = std::function<void(const std::string& uploadID)>;

  // A query item; one without a value is written as its name alone.
  struct QueryItem {
    std::string name;
    std::optional<std::string> value = std::nullopt;
  };

  S3Client(std::string_view endpoint, std::string region, std::string bucket, S3Credentials credentials,
           std::shared_ptr<Transport> transport, WallClock clock, RetryPolicy retry, Sleeper sleeper,
           Multipart multipart);

  // Without trailing "/".
  const std::string& endpoint() const { return endpoint_; }
  const std::string& region() const { return region_; }
  const std::string& bucket() const { return bucket_; }
  const Multipart& multipart() const { return multipart_; }

  // None when the object does not exist.
  std::optional<S3ObjectInfo> head(std::string_view key, std::stop_token stop = {}) const;
  // Receives the object into `destination`, replacing it only on success.
  S3Download get(std::string_view key, const std::filesystem::path& destination,
                 const Progress& progress = {}, std::stop_token stop = {}) const;
  // Writes the file as the object, in parts when it is larger than the
  // multipart threshold. What is sent is what was hashed: every body is
  // checked against its hash as it is read, and so is the whole object
  // against the hash it declares. `knownSHA256`, the file's hash as the
  // caller learnt it, spares a read of the file; when the file no longer
  // holds those bytes it is hashed anew and sent again. A file that changes
  // while it is sent fails with S3Error::io. A 404 to a write that replaces
  // a version means the object is gone meanwhile: an error of class `changed`.
  S3Upload put(std::string_view key, const std::filesystem::path& file, std::string_view contentType,
               const S3WriteCondition& condition, const UploadStarted& uploadStarted = {},
               const Progress& progress = {}, std::stop_token stop = {},
               const std::optional<std::string>& knownSHA256 = std::nullopt) const;
  // As put, for a file that must hold exactly the bytes of `sha256`: when it
  // holds others, BodyChangedError, and nothing is written.
  S3Upload putHashed(std::string_view key, const std::filesystem::path& file, const std::string& sha256,
                     std::string_view contentType, const S3WriteCondition& condition,
                     const UploadStarted& uploadStarted = {}, const Progress& progress = {},
                     std::stop_token stop = {}) const;
  // An object already gone counts as deleted.
  void deleteObject(std::string_view key, const std::optional<std::string>& ifMatch = std::nullopt,
                    std::stop_token stop = {}) const;
  // An upload already gone counts as aborted.
  void abortMultipartUpload(std::string_view key, std::string_view uploadID, std::stop_token stop = {}) const;
  // One page of the objects under the prefix; a first page may begin after
  // a key (a continued one begins where the token says).
  S3Listing list(std::string_view prefix, const std::optional<std::string>& continuationToken = std::nullopt,
                 std::optional<int> maxKeys = std::nullopt, std::stop_token stop = {},
                 const std::optional<std::string>& startAfter = std::nullopt) const;
  // Called before every page but the first; throws to end the listing there
  // (a stop request, a time budget).
  using BetweenPages = std::function<void()>;
  // More pages than a listing of any real archive needs, at the 1,000 keys
  // a page that storages give.
  static constexpr int maxListPages = 10'000;

  // Every object under the prefix, page after page. A token given twice, or
  // more than `maxPages` pages, fails as an unreadable listing.
  std::vector<S3Listing::Entry> listAll(std::string_view prefix, std::stop_token stop = {},
                                        const BetweenPages& betweenPages = {},
                                        int maxPages = maxListPages) const;

  // The multipart uploads open under the prefix, page after page; a page
  // that would not advance the listing, or more than `maxPages` pages, fails
  // as an unreadable answer.
  std::vector<S3Listing::OpenUpload> listUploads(std::string_view prefix, std::stop_token stop = {},
                                                 int maxPages = maxListPages) const;

  // The request for the bucket, or an object of it; throws
  // S3Error::invalidEndpoint when that gives no URL with a host.
  HTTPRequest makeRequest(std::string method, std::optional<std::string_view> key,
                          const std::vector<QueryItem>& query, HTTPHeaders headers, HTTPBody body) const;

private:
  // One attempt of a request: sent, or received into a file.
  using Attempt = std::function<HTTPResponse(const HTTPRequest& signedRequest)>;

  HTTPResponse send(std::string method, std::optional<std::string_view> key,
                    const std::vector<QueryItem>& query, HTTPHeaders headers, HTTPBody body,
                    std::string_view payloadHash, std::stop_token stop) const;
  // Runs the attempts under the retry policy, each signed at its own time;
  // a transport failure that outlasts the retries becomes S3Error::network.
  HTTPResponse transfer(const HTTPRequest& request, std::string_view payloadHash, const Attempt& attempt,
                        std::stop_token stop) const;
  // A part of a multipart upload: its number and normalised ETag.
  using Part = std::pair<int, std::string>;

  // The S3Error of an answer the operation does not accept.
  static S3Error failure(const HTTPResponse& response);
  // As failure(), for a write under the condition.
  static S3Error writeFailure(const HTTPResponse& response, const S3WriteCondition& condition);
  // The normalised ETag of a write's answer.
  static std::string uploadETag(const HTTPResponse& response);
  static std::string completionBody(const std::vector<Part>& parts);

  // Sends the parts of the file, a few at a time: each in order of number in
  // the list, `progress` told the bytes of the parts sent so far. The parts
  // are hashed in order, so that the whole file's hash is learnt from the
  // bytes the parts carry: BodyChangedError when it is not `sha256`.
  std::vector<Part> uploadParts(std::string_view key, std::string_view uploadID,
                                const std::filesystem::path& file, std::int64_t size,
                                const std::string& sha256, const Progress& progress,
                                std::stop_token stop) const;
  S3Upload putInParts(std::string_view key, const std::filesystem::path& file, std::int64_t size,
                      const std::string& sha256, std::string_view contentType,
                      const S3WriteCondition& condition, const UploadStarted& uploadStarted,
                      const Progress& progress, std::stop_token stop) const;
  std::string startUpload(std::string_view key, const std::string& sha256, std::string_view contentType,
                          std::stop_token stop) const;
  // Sends the range of the file, which must hash to `partHash`.
  std::string uploadPart(std::string_view key, std::string_view uploadID, int number,
                         const std::filesystem::path& file, std::int64_t offset, std::int64_t length,
                         const std::string& partHash, std::stop_token stop) const;
  std::string complete(std::string_view key, std::string_view uploadID, const std::vector<Part>& parts,
                       const S3WriteCondition& condition, std::stop_token stop) const;
  // The ETag of the object just written, when the storage did not give it.
  std::string storedETag(std::string_view key, const std::string& sha256, std::int64_t size,
                         std::stop_token stop) const;

  std::string endpoint_;
  std::string region_;
  std::string bucket_;
  S3Credentials credentials_;
  std::shared_ptr<Transport> transport_;
  WallClock clock_;
  RetryPolicy retry_;
  Sleeper sleeper_;
  Multipart multipart_;
};

} // namespace velmora

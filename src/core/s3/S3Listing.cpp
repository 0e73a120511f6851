/*
 * Reads the storage's XML answers into plain values. Each throwing reader prepares one S3Error
 * naming the document it expects, then throws it for a wrong root or a missing or unreadable
 * required field, so a page is returned whole or not at all. Page markers are accepted only with
 * IsTruncated "true". errorBody is the exception: it returns none instead of throwing, so it can
 * be tried on any body.
 */
#include "core/s3/S3Listing.h"

#include "core/foundation/DecimalInteger.h"
#include "core/foundation/Unicode.h"
#include "core/foundation/Url.h"
#include "core/s3/S3Error.h"
#include "core/s3/S3XML.h"

#include <algorithm>

namespace velmora {

namespace {

// The document's root when it is named `rootName`; otherwise the failure.
S3XML rootNamed(std::string_view body, std::string_view rootName, const S3Error& failure) {
  auto root = S3XML::read(body);
  if (!root || root->name != rootName) throw failure;
  return std::move(*root);
}

// Unwraps a field the document must have; only absence fails, not an empty text.
template <typename T> T required(std::optional<T> value, const S3Error& failure) {
  if (!value) throw failure;
  return std::move(*value);
}

// Key, ETag and Size are required, and one bad entry fails the whole page. LastModified is
// optional: a missing or unreadable time is left empty.
S3Listing::Entry entryOf(const S3XML& contents, bool urlEncodedKeys, const S3Error& failure) {
  auto key = required(contents.textOf("Key"), failure);
  // With encoded keys "a+b%2Fc" becomes "a b/c". Without the declaration the key is kept as it is,
  // since a plus or percent sign may be part of it.
  if (urlEncodedKeys) key = required(Url::percentDecoded(key, Url::Plus::space), failure);
  const auto etag = required(contents.textOf("ETag"), failure);
  const auto size = required(parseDecimalInteger(required(contents.textOf("Size"), failure)), failure);
  const auto lastModified = contents.textOf("LastModified");
  return {std::move(key), S3Listing::normalizedETag(etag), size,
          lastModified ? Timestamp::fromRfc3339(*lastModified) : std::nullopt};
}

} // namespace

S3Listing S3Listing::parse(std::string_view body, const std::optional<std::string>& requestID) {
  const auto failure = S3Error::parse("listing", requestID);
  const auto root = rootNamed(body, "ListBucketResult", failure);
  const bool urlEncodedKeys = root.textOf("EncodingType") == "url";
  S3Listing listing;
  for (const S3XML* contents : root.childrenNamed("Contents"))
    listing.entries.push_back(entryOf(*contents, urlEncodedKeys, failure));
  if (root.textOf("IsTruncated") != "true") return listing;
  auto token = root.textOf("NextContinuationToken");
  // A truncated page without a usable token is an error; returning it would make a partial listing
  // look complete.
  if (!token || token->empty()) throw failure;
  listing.nextContinuationToken = std::move(token);
  return listing;
}

S3Listing::UploadsPage S3Listing::uploads(std::string_view body,
                                          const std::optional<std::string>& requestID) {
  const auto failure = S3Error::parse("multipart uploads", requestID);
  const auto root = rootNamed(body, "ListMultipartUploadsResult", failure);
  UploadsPage page;
  for (const S3XML* upload : root.childrenNamed("Upload")) {
    const auto initiated = upload->textOf("Initiated");
    page.uploads.push_back({required(upload->textOf("Key"), failure),
                            required(upload->textOf("UploadId"), failure),
                            initiated ? Timestamp::fromRfc3339(*initiated) : std::nullopt});
  }
  if (root.textOf("IsTruncated") != "true") return page;
  auto key = root.textOf("NextKeyMarker");
  auto uploadID = root.textOf("NextUploadIdMarker");
  // Both markers must be present, but only the key marker must have text.
  if (!key || key->empty() || !uploadID) throw failure;
  page.next = std::pair(std::move(*key), std::move(*uploadID));
  return page;
}

std::string S3Listing::uploadID(std::string_view body, const std::optional<std::string>& requestID) {
  const auto failure = S3Error::parse("multipart upload", requestID);
  auto id = rootNamed(body, "InitiateMultipartUploadResult", failure).textOf("UploadId");
  // An empty ID is refused here because every later request of the upload is addressed by it.
  if (!id || id->empty()) throw failure;
  return std::move(*id);
}

std::string S3Listing::completedETag(std::string_view body, const std::optional<std::string>& requestID) {
  const auto failure = S3Error::parse("multipart completion", requestID);
  // Only a missing ETag element fails. An empty one passes through as an empty string, and
  // S3Client::putInParts then looks the ETag up.
  return normalizedETag(
      required(rootNamed(body, "CompleteMultipartUploadResult", failure).textOf("ETag"), failure));
}

std::optional<S3Listing::ErrorBody> S3Listing::errorBody(std::string_view body) {
  const auto root = S3XML::read(body);
  if (!root || root->name != "Error") return std::nullopt;
  const auto identifierOf = [&](std::string_view name) {
    const auto text = root->textOf(name);
    // Text that is no plain identifier is dropped, so S3Error::classOf treats such a code as
    // absent and goes by the status.
    return text ? identifier(*text) : std::nullopt;
  };
  return ErrorBody{identifierOf("Code"), identifierOf("RequestId")};
}

std::string S3Listing::normalizedETag(std::string_view etag) {
  std::string text = Unicode::trimmingWhitespace(etag);
  // The weak mark goes first, as it stands outside the quotes: W/"abc" becomes "abc" and then abc.
  if (text.starts_with("W/")) text.erase(0, 2);
  // The size check keeps a single quote character from counting as both the opening and the
  // closing one; a bare pair of quotes becomes empty.
  if (text.size() > 1 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  return text;
}

std::optional<std::string> S3Listing::identifier(std::string_view text) {
  // Explicit ranges keep the test to ASCII and independent of the locale.
  const auto allowed = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.' || c == '/' || c == '=' || c == '_';
  };
  if (text.empty() || text.size() > 128 || !std::ranges::all_of(text, allowed)) return std::nullopt;
  return std::string(text);
}

} // namespace velmora

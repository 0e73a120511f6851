/*
 * Talks to one bucket over HTTP: it builds an unsigned request, signs a copy for each attempt
 * under the retry policy, and turns the final answer into a value or an S3Error. Small requests
 * and single-body uploads share send(), while get() goes to transfer() directly because its answer
 * is received into a file. Uploads enter at put(), which settles the file's hash, and putHashed()
 * then chooses one body or parts by size. Each operation judges the status itself, since a 404 is
 * a plain result for head() and deleteObject() but an error elsewhere.
 */
#include "core/s3/S3Client.h"

#include "core/foundation/DecimalInteger.h"
#include "core/foundation/Url.h"
#include "core/http/BodyChangedError.h"
#include "core/http/HTTP.h"
#include "core/http/TransportError.h"
#include "core/s3/S3LocalFile.h"
#include "core/s3/S3RangedListing.h"
#include "core/s3/S3Signer.h"

#include <algorithm>
#include <set>
#include <utility>

namespace velmora {

namespace {

// makeRequest() adds its own slash before the bucket, so one left here would double it and change
// the path.
std::string withoutTrailingSlashes(std::string_view text) {
  while (text.ends_with('/')) text.remove_suffix(1);
  return std::string(text);
}

// Each piece between slashes encoded on its own; the slashes, empty pieces
// around them included, stay.
std::string encodedKey(std::string_view key) {
  // The key "a//b c" gives the pieces "a", "" and "b c", and so "a//b%20c". Encoding the key in
  // one go would risk escaping the slashes; dropping the empty piece would name another object.
  std::string encoded;
  for (std::size_t start = 0;;) {
    const auto slash = key.find('/', start);
    encoded +=
        S3Signer::uriEncode(key.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) return encoded;
    encoded += '/';
    start = slash + 1;
  }
}

std::optional<std::string> requestIDOf(const HTTPResponse& response) {
  return response.headers.value("x-amz-request-id");
}

// The object's ETag header, normalised; without one the answer is unreadable.
std::string etagOf(const HTTPResponse& response, std::string_view what) {
  const auto etag = response.headers.value("ETag");
  if (!etag || etag->empty()) throw S3Error::parse(std::string(what), requestIDOf(response));
  return S3Listing::normalizedETag(*etag);
}

// The size is handed in because its source differs: head() takes it from a header, get() from the
// file received.
S3ObjectInfo infoOf(const HTTPResponse& response, std::int64_t size) {
  return {etagOf(response, "object"), size, response.headers.value("x-amz-meta-sha256")};
}

} // namespace

// 64 MiB and 32 MiB: a file of 65 MiB goes as parts of 32, 32 and 1 MiB.
const S3Client::Multipart S3Client::Multipart::standard{64 * 1024 * 1024, 32 * 1024 * 1024};

// A part size of zero or less is raised to 1, so that a part always covers some of the file; the
// threshold is taken as given.
S3Client::Multipart::Multipart(std::int64_t threshold, std::int64_t partSize)
    : threshold(threshold), partSize(std::max<std::int64_t>(partSize, 1)) {}

S3Client::S3Client(std::string_view endpoint, std::string region, std::string bucket,
                   S3Credentials credentials, std::shared_ptr<Transport> transport, WallClock clock,
                   RetryPolicy retry, Sleeper sleeper, Multipart multipart)
    : endpoint_(withoutTrailingSlashes(endpoint)), region_(std::move(region)), bucket_(std::move(bucket)),
      credentials_(std::move(credentials)), transport_(std::move(transport)), clock_(std::move(clock)),
      retry_(retry), sleeper_(std::move(sleeper)), multipart_(multipart) {}

HTTPRequest S3Client::makeRequest(std::string method, std::optional<std::string_view> key,
                                  const std::vector<QueryItem>& query, HTTPHeaders headers,
                                  HTTPBody body) const {
  std::string url = endpoint_ + "/" + S3Signer::uriEncode(bucket_);
  if (key) url.append("/").append(encodedKey(*key));
  for (std::size_t index = 0; index < query.size(); ++index) {
    url += index == 0 ? "?" : "&";
    url += S3Signer::uriEncode(query[index].name);
    // An item without a value gives "uploads", one with an empty value "uploads=".
    if (query[index].value) url.append("=").append(S3Signer::uriEncode(*query[index].value));
  }
  const auto parsed = Url::parse(url);
  // The endpoint is free text until here: an empty one, for instance, leaves only "/bucket", which
  // has no host.
  if (!parsed || !parsed->host() || parsed->host()->empty()) throw S3Error::invalidEndpoint();
  headers.set("User-Agent", HTTP::userAgent);
  // Asks for the bytes as stored: with a compressed answer, the length and hash would not be those
  // of the object.
  headers.set("Accept-Encoding", "identity");
  return HTTPRequest{std::move(method), std::move(url), std::move(headers), std::move(body), std::nullopt};
}

HTTPResponse S3Client::transfer(const HTTPRequest& request, std::string_view payloadHash,
                                const Attempt& attempt, std::stop_token stop) const {
  try {
    // The signature covers the time of signing and storages refuse one that is too old, so signing
    // happens inside the attempt; a signature made once could expire while retries wait. `request`
    // itself stays unsigned.
    return retry_.send(sleeper_, stop, [&] {
      return attempt(S3Signer::sign(request, payloadHash, credentials_, region_, "s3", clock_.now()));
    });
  } catch (const TransportError& error) {
    // Only transport failures are translated. BodyChangedError has to leave as it is, since put()
    // catches it to decide on a second try.
    throw S3Error(error);
  }
}

HTTPResponse S3Client::send(std::string method, std::optional<std::string_view> key,
                            const std::vector<QueryItem>& query, HTTPHeaders headers, HTTPBody body,
                            std::string_view payloadHash, std::stop_token stop) const {
  const auto request = makeRequest(std::move(method), key, query, std::move(headers), std::move(body));
  return transfer(
      request, payloadHash,
      [&](const HTTPRequest& signedRequest) { return transport_->send(signedRequest, stop); }, stop);
}

S3Error S3Client::failure(const HTTPResponse& response) {
  return S3Error::fromResponse(response.status, response.body, requestIDOf(response));
}

std::string S3Client::uploadETag(const HTTPResponse& response) { return etagOf(response, "upload"); }

S3Error S3Client::writeFailure(const HTTPResponse& response, const S3WriteCondition& condition) {
  auto error = failure(response);
  // Counts on failure() giving an error of the Api kind; std::get throws on any other.
  auto api = std::get<S3Error::Api>(error.kind());
  // A version to replace that is not found was deleted meanwhile, by
  // another machine most likely: the object changed, the write is not wrong.
  const bool objectGone = api.status == 404 && (!api.code || api.code == "NoSuchKey");
  // A 404 with no code, or with NoSuchKey, is taken as the object being gone. One with another
  // code, such as NoSuchBucket, keeps its original error, as does every failure under a condition
  // that is not `replacing`.
  if (condition.kind() != S3WriteCondition::Kind::replacing || !objectGone) return error;
  api.errorClass = S3Error::Class::changed;
  return S3Error(std::move(api));
}

std::optional<S3ObjectInfo> S3Client::head(std::string_view key, std::stop_token stop) const {
  const auto response = send("HEAD", key, {}, {}, HTTPBody::none(), S3Signer::emptyPayloadHash, stop);
  // An answer to HEAD carries no body and so no error code: a missing bucket looks the same here
  // as a missing object.
  if (response.status == 404) return std::nullopt;
  if (!response.isSuccess()) throw failure(response);
  // The length header is the only source of the size, so an absent or malformed one makes the
  // whole answer unreadable.
  const auto length = response.headers.value("Content-Length");
  const auto size = length ? parseDecimalInteger(*length) : std::nullopt;
  if (!size) throw S3Error::parse("object", requestIDOf(response));
  return infoOf(response, *size);
}

S3Download S3Client::get(std::string_view key, const std::filesystem::path& destination,
                         const Progress& progress, std::stop_token stop) const {
  const auto request = makeRequest("GET", key, {}, {}, HTTPBody::none());
  const auto response = transfer(
      request, S3Signer::emptyPayloadHash,
      [&](const HTTPRequest& signedRequest) {
        return transport_->download(signedRequest, destination, progress, stop);
      },
      stop);
  if (!response.isSuccess()) throw failure(response);
  // Measured on disk after the transfer, so `destination` must already hold the received object.
  const auto info = infoOf(response, S3LocalFile::size(destination));
  // A hash the transport supplies with the answer spares reading the file again.
  return S3Download{info, response.fileSHA256 ? *response.fileSHA256 : S3LocalFile::sha256(destination)};
}

S3Upload S3Client::put(std::string_view key, const std::filesystem::path& file, std::string_view contentType,
                       const S3WriteCondition& condition, const UploadStarted& uploadStarted,
                       const Progress& progress, std::stop_token stop,
                       const std::optional<std::string>& knownSHA256) const {
  // At most two rounds: the first trusts the caller's hash, the second hashes the file itself.
  // Only a changed body leads from one to the other; any other error ends the upload at once.
  if (knownSHA256) {
    try {
      return putHashed(key, file, *knownSHA256, contentType, condition, uploadStarted, progress, stop);
    } catch (const BodyChangedError&) {
      // The file changed since the caller hashed it: it is read anew.
    }
  }
  try {
    return putHashed(key, file, S3LocalFile::sha256(file), contentType, condition, uploadStarted, progress,
                     stop);
  } catch (const BodyChangedError& error) {
    // The file no longer matched a hash taken just before, so it is being written to now, and the
    // caller gets an error instead of a third round.
    throw S3Error::io(error.description());
  }
}

S3Upload S3Client::putHashed(std::string_view key, const std::filesystem::path& file,
                             const std::string& sha256, std::string_view contentType,
                             const S3WriteCondition& condition, const UploadStarted& uploadStarted,
                             const Progress& progress, std::stop_token stop) const {
  const auto size = S3LocalFile::size(file);
  // Strictly larger: at the standard threshold a file of exactly 64 MiB still goes in one body,
  // and one byte more sends it in parts.
  if (multipart_.threshold < size)
    return putInParts(key, file, size, sha256, contentType, condition, uploadStarted, progress, stop);

  HTTPHeaders headers;
  condition.addTo(headers);
  headers.set("Content-Type", std::string(contentType));
  // Stored with the object as metadata; infoOf() reads it back on a later head() or get().
  headers.set("x-amz-meta-sha256", sha256);
  // The hash serves twice: in the body, to check the file's bytes as they are read, and as the
  // payload hash the signature covers.
  const auto response = send("PUT", key, {}, std::move(headers),
                             HTTPBody::file({file, std::string(contentType), 0, size, sha256}), sha256, stop);
  if (!response.isSuccess()) throw writeFailure(response, condition);
  // A single body reports progress once, with the full size, after the storage has accepted it.
  if (progress) progress(size);
  return S3Upload{uploadETag(response), sha256, size};
}

void S3Client::deleteObject(std::string_view key, const std::optional<std::string>& ifMatch,
                            std::stop_token stop) const {
  HTTPHeaders headers;
  if (ifMatch) headers.set("If-Match", *ifMatch);
  const auto response =
      send("DELETE", key, {}, std::move(headers), HTTPBody::none(), S3Signer::emptyPayloadHash, stop);
  // With `ifMatch`, an object that has another version by now is refused by the storage, and that
  // refusal is thrown like any other failure.
  if (response.status != 404 && !response.isSuccess()) throw failure(response);
}

S3Listing S3Client::list(std::string_view prefix, const std::optional<std::string>& continuationToken,
                         std::optional<int> maxKeys, std::stop_token stop,
                         const std::optional<std::string>& startAfter) const {
  // URL-encoded keys: a key with a character XML cannot carry would make
  // every page that lists it unreadable.
  std::vector<QueryItem> query{{"list-type", "2"}, {"encoding-type", "url"}, {"prefix", std::string(prefix)}};
  if (continuationToken) query.push_back({"continuation-token", *continuationToken});
  if (startAfter) query.push_back({"start-after", *startAfter});
  if (maxKeys) query.push_back({"max-keys", std::to_string(*maxKeys)});
  // No key: a listing is asked of the bucket itself, with the prefix in the query.
  const auto response =
      send("GET", std::nullopt, query, {}, HTTPBody::none(), S3Signer::emptyPayloadHash, stop);
  if (!response.isSuccess()) throw failure(response);
  return S3Listing::parse(response.body, requestIDOf(response));
}

std::vector<S3Listing::Entry> S3Client::listAll(std::string_view prefix, std::stop_token stop,
                                                const BetweenPages& betweenPages, int maxPages) const {
  return S3RangedListing::listAll(*this, prefix, {}, std::move(stop), betweenPages, std::nullopt, maxPages);
}

std::vector<S3Listing::OpenUpload> S3Client::listUploads(std::string_view prefix, std::stop_token stop,
                                                         int maxPages) const {
  std::vector<S3Listing::OpenUpload> uploads;
  std::vector<QueryItem> query{{"uploads"}, {"prefix", std::string(prefix)}};
  // Pairs of key and upload ID, because one key may have several open uploads and a page can end
  // between them.
  std::set<std::pair<std::string, std::string>> markersSeen;
  for (int pages = 1;; ++pages) {
    const auto response =
        send("GET", std::nullopt, query, {}, HTTPBody::none(), S3Signer::emptyPayloadHash, stop);
    if (!response.isSuccess()) throw failure(response);
    auto page = S3Listing::uploads(response.body, response.headers.value("x-amz-request-id"));
    std::ranges::move(page.uploads, std::back_inserter(uploads));
    if (!page.next) return uploads;
    // A repeated marker would loop forever. The page limit counts only if more is to come: with
    // `maxPages` 2, a listing that ends on page 2 is returned, while one that continues fails and
    // the uploads gathered so far are dropped.
    if (!markersSeen.insert(*page.next).second || pages >= maxPages)
      throw S3Error::parse("multipart uploads", std::nullopt);
    // Built anew for each page, so that the previous page's markers do not pile up in the query.
    query = {{"uploads"},
             {"prefix", std::string(prefix)},
             {"key-marker", page.next->first},
             {"upload-id-marker", page.next->second}};
  }
}

} // namespace velmora

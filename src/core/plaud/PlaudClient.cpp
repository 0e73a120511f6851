/*
 * Carries out the calls of one logged-in session. GET calls run through apiGet, which spaces
 * requests, adds the access token and answers a first 401 with a refresh before the status is
 * checked; the callers then decode the body. A refresh runs on its own thread, is shared by its
 * callers through a Flight, and offers the new tokens to the store before using them in memory.
 * Audio goes another way: the link is checked, the body is fetched without the token, verified on
 * disk and then renamed into place. mutex_ guards the tokens, the unsaved flag, the current flight
 * and the last call's time.
 */
#include "core/plaud/PlaudClient.h"

#include "core/foundation/AsciiCase.h"
#include "core/foundation/Atomic.h"
#include "core/foundation/CancellationError.h"
#include "core/foundation/DecodingError.h"
#include "core/foundation/Digest.h"
#include "core/foundation/FileContentsReader.h"
#include "core/foundation/FileSystemError.h"
#include "core/foundation/Log.h"
#include "core/foundation/SerdeJSON.h"
#include "core/foundation/Unicode.h"
#include "core/foundation/Url.h"
#include "core/http/FormField.h"
#include "core/http/HTTP.h"
#include "core/http/TransportError.h"
#include "core/plaud/AudioFormat.h"
#include "core/plaud/Auth.h"
#include "core/plaud/PlaudError.h"
#include "core/settings/Config.h"

#include <fcntl.h>

#include <algorithm>
#include <condition_variable>
#include <thread>
#include <unordered_set>

namespace velmora {

namespace {

constexpr std::size_t detailLimit = 80;
constexpr std::size_t recordingIDLimit = 128;
constexpr std::size_t verifyChunkSize = 1'048'576;

constexpr std::string_view userPath = "/open/third-party/users/current";
constexpr std::string_view revokePath = "/open/third-party/users/current/revoke";
constexpr std::string_view filesPath = "/open/third-party/files/";

// Decodes an answer body; a failure is a parse error naming the answer.
template <typename T> T decodeAnswer(const HTTPResponse& response, const std::string& subject) {
  // Catches everything, so whatever the decoder throws reaches callers as one PlaudError that also
  // carries the request id.
  try {
    return SerdeJSON::decode<T>(response.body);
  } catch (...) {
    throw PlaudError::parse(subject, describeDecodingError(std::current_exception()), response.requestID());
  }
}

// Compares plain ASCII ranges, so the result does not depend on the locale and bytes of 0x80 and
// above fail.
bool isRecordingIDByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Strips every quote at both ends and nothing else: "abc" in quotes becomes abc, while a weak tag
// W/"abc" keeps its W/" prefix and so cannot pass for a bare MD5 later.
std::string trimQuotes(std::string_view text) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return std::string(text);
}

// A whole unsigned decimal number, nothing else.
std::optional<std::uint64_t> parseLength(std::string_view text) {
  // Empty text needs its own test because all_of accepts an empty range. Signs, spaces and lists
  // such as "10, 10" give nullopt.
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, since unsigned arithmetic would wrap silently. With
    // 1844674407370955161 read so far, a next digit 5 gives exactly UINT64_MAX and passes; for a 6
    // the bound drops to 1844674407370955160 and the number is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Enough of the start of a file to tell its audio kind.
constexpr std::size_t headSize = 12;

struct FileContents {
  std::uint64_t bytes = 0;
  std::string sha256;
  std::string md5;
  std::string head;
};

// Reads the file once, feeding both digests, then makes it durable.
FileContents digestAndSync(const std::filesystem::path& file) {
  try {
    FileContentsReader reader(AT_FDCWD, file.c_str(), FileContentsReader::anySize);
    auto sha256 = Digest::sha256();
    auto md5 = Digest::md5();
    FileContents contents;
    std::vector<char> chunk(verifyChunkSize);
    // A count of 0 ends the loop. Memory use stays at one chunk however long the recording is.
    while (const auto count = reader.read(chunk.data(), chunk.size())) {
      const std::string_view bytes(chunk.data(), count);
      sha256.update(bytes);
      md5.update(bytes);
      // Tops the head up across short reads: after a first read of 5 bytes the next gives at most
      // 7. Once 12 are held, the substring is empty, so the subtraction never goes below zero.
      contents.head.append(bytes.substr(0, headSize - contents.head.size()));
      contents.bytes += count;
    }
    // Syncing here, before downloadAudio renames the file, keeps the final name from pointing at
    // contents that were never written out.
    reader.sync();
    contents.sha256 = sha256.hexDigest();
    contents.md5 = md5.hexDigest();
    return contents;
  } catch (const FileSystemError& error) {
    // The operation's name picks the message; any operation other than these two is reported as a
    // read failure.
    if (error.operation() == "open") throw PlaudError::io("cannot open the downloaded file");
    if (error.operation() == "fsync") throw PlaudError::io("cannot sync the downloaded file");
    throw PlaudError::io("cannot read the downloaded file");
  }
}

} // namespace

// One refresh in flight; whoever needs a refresh meanwhile waits for this one.
struct PlaudClient::Flight {
  // Guards done and error. It is separate from the client's mutex, so waiting for a refresh does
  // not block other users of the client.
  std::mutex mutex;
  // The _any variant is needed because it can wait with a stop token.
  std::condition_variable_any finished;
  bool done = false;
  // Null after a refresh that worked; otherwise every waiter rethrows it.
  std::exception_ptr error;
};

PlaudClient::PlaudClient(std::string apiBase, TokenStore store, TokenSet tokens,
                         std::shared_ptr<Transport> api, std::shared_ptr<Transport> storage, Options options)
    : apiBase_(std::move(apiBase)), store_(std::move(store)), options_(std::move(options)),
      api_(std::move(api)), storage_(std::move(storage)), tokens_(std::move(tokens)) {}

std::shared_ptr<PlaudClient> PlaudClient::make(std::string apiBase, TokenStore store, TokenSet tokens,
                                               std::shared_ptr<Transport> api,
                                               std::shared_ptr<Transport> storage, Options options) {
  return std::shared_ptr<PlaudClient>(new PlaudClient(std::move(apiBase), std::move(store), std::move(tokens),
                                                      std::move(api), std::move(storage),
                                                      std::move(options)));
}

std::shared_ptr<PlaudClient> PlaudClient::make(const Config& config, TokenSet tokens,
                                               std::shared_ptr<Transport> api,
                                               std::shared_ptr<Transport> storage, Options options) {
  // Replaces whatever delay the passed options held; the other options are kept.
  options.requestDelay = std::chrono::milliseconds(config.requestDelayMs());
  return make(config.apiBase, TokenStore(config.paths.tokens()), std::move(tokens), std::move(api),
              std::move(storage), std::move(options));
}

// The stop ends the waits between attempts, but a request already sent is awaited, so destruction
// can block until it is answered. Without the join, the thread would go on using a destroyed
// client.
PlaudClient::~PlaudClient() {
  lifetime_.request_stop();
  if (refreshThread_.joinable()) refreshThread_.join();
}

// Returns a copy taken under the lock, because the refresh thread may replace the tokens at any
// moment.
TokenSet PlaudClient::tokens() const {
  std::lock_guard lock(mutex_);
  return tokens_;
}

bool PlaudClient::ensureFresh(Timestamp now, std::stop_token stop) {
  if (!tokens().needsRefresh(now)) return false;
  // With automatic refresh off, stale tokens are left as they are and false is returned, even when
  // the refresh token has expired too.
  if (!options_.autoRefresh) return false;
  // An expired refresh token cannot succeed, so the call fails here without sending a request.
  if (tokens().refreshExpired(now)) throw PlaudError::notAuthenticated();
  refresh(now, std::move(stop));
  return true;
}

// Starts a refresh or joins the one in flight; in the second case the caller's `now` is not used.
// Stopping ends this caller's wait, not the refresh.
void PlaudClient::refresh(Timestamp now, std::stop_token stop) {
  std::shared_ptr<Flight> flight;
  {
    std::lock_guard lock(mutex_);
    if (!refreshing_) {
      refreshing_ = std::make_shared<Flight>();
      // If the old thread cannot be joined or a new one started, the flight is dropped again;
      // otherwise later callers would wait for a refresh that nobody runs.
      try {
        startRefresh(refreshing_, now);
      } catch (...) {
        refreshing_.reset();
        throw;
      }
    }
    // The copied pointer keeps the flight alive after the client has let go of it, and lets the
    // client's lock be released before the wait.
    flight = refreshing_;
  }
  std::unique_lock lock(flight->mutex);
  // The wait returns the predicate's value, so a refresh that has finished counts even when a stop
  // was requested too.
  if (!flight->finished.wait(lock, stop, [&] { return flight->done; })) throw CancellationError();
  if (flight->error) std::rethrow_exception(flight->error);
}

// Runs with the client's lock held. The refresh goes on when its callers stop
// waiting, so that tokens the service has already rotated are not lost; the
// client joins it before it goes.
void PlaudClient::startRefresh(std::shared_ptr<Flight> flight, Timestamp now) {
  // No refresh is in flight, so the previous thread is done but for its end.
  if (refreshThread_.joinable()) refreshThread_.join();
  refreshThread_ = std::thread([this, flight = std::move(flight), now] {
    std::exception_ptr error;
    try {
      performRefresh(now);
    } catch (...) {
      error = std::current_exception();
    }
    {
      // The client forgets the flight before the waiters wake, so a caller that needs another
      // refresh starts a new one instead of joining a finished one. The thread does not take the
      // client's lock after this block, which is why startRefresh can join it while holding that
      // lock.
      std::lock_guard clientLock(mutex_);
      refreshing_.reset();
    }
    std::lock_guard flightLock(flight->mutex);
    flight->done = true;
    flight->error = error;
    flight->finished.notify_all();
  });
}

void PlaudClient::performRefresh(Timestamp now) {
  const auto lifetime = lifetime_.get_token();
  // Uses the client's lifetime rather than a caller's token, since several callers may depend on
  // this refresh.
  throttle(lifetime);
  saveUnsavedTokens();
  // Only the waits between attempts end with the client: a request on the
  // wire may already have rotated the tokens, so its answer is awaited.
  const Sleeper backOff(
      [sleeper = options_.sleeper, lifetime](std::chrono::nanoseconds duration, std::stop_token) {
        // Ignores the token the retry policy passes and sleeps on the client's own.
        sleeper.sleep(duration, lifetime);
      });
  // One snapshot supplies both the refresh token sent and the pair the store is told has been
  // replaced.
  const auto current = tokens();
  TokenResponse response;
  try {
    response = Auth::refresh(*api_, apiBase_, current.refreshToken, options_.retry, backOff);
  } catch (const PlaudError& error) {
    if (error.kind() == PlaudError::Kind::notAuthenticated)
      Log::auth().error("refresh rejected; session ended");
    throw;
  }
  takeRefreshedTokens(current, TokenSet::fromResponse(response, now));
  Log::auth().info("tokens refreshed");
}

// Tokens of an earlier refresh that the file could not take: the file's
// refresh token may already be spent, so every call tries to save them.
void PlaudClient::saveUnsavedTokens() {
  {
    std::lock_guard lock(mutex_);
    if (!tokensUnsaved_) return;
  }
  // On false the flag stays set, so the next call tries again. The file is written without the
  // client's lock held.
  if (!store_.saveKept()) return;
  std::lock_guard lock(mutex_);
  tokensUnsaved_ = false;
  Log::auth().info("refreshed tokens saved");
}

// A service that rotates refresh tokens has spent the old one by now, so the
// new tokens are used even when the file cannot take them; the store keeps
// them for the next job meanwhile.
void PlaudClient::takeRefreshedTokens(const TokenSet& replaced, const TokenSet& refreshed) {
  // Just a TokenStoreError is tolerated here. Any other exception leaves before the tokens in
  // memory are replaced and becomes the flight's error.
  bool saved = true;
  try {
    store_.saveRefreshed(refreshed, replaced);
  } catch (const TokenStoreError& error) {
    saved = false;
    Log::auth().error("cannot save the refreshed tokens; using them unsaved: {}", pub(error.description()));
  }
  std::lock_guard lock(mutex_);
  tokens_ = refreshed;
  // A successful save also clears the flag left by an earlier failed one.
  tokensUnsaved_ = !saved;
}

std::string PlaudClient::url(const std::string& path, const std::vector<FormField>& query) const {
  auto address = apiBase_ + path;
  if (!query.empty()) address += "?" + FormField::urlEncoded(query);
  // Parses the finished address so that a base without a scheme or host fails here, before
  // anything is sent.
  const auto parsed = Url::parse(address);
  if (!parsed || !parsed->scheme() || !parsed->host() || parsed->host()->empty())
    throw PlaudError::network("invalid request URL");
  return address;
}

HTTPHeaders PlaudClient::apiHeaders(const std::string& accessToken) const {
  return {{"Authorization", "Bearer " + accessToken},
          {"Accept", "application/json"},
          {"User-Agent", HTTP::userAgent}};
}

// Keeps requestDelay between the starts of calls. With a delay of 500 ms and 200 ms elapsed it
// sleeps 300 ms; the first call does not wait. The lock is released while sleeping, and the time
// is taken afresh afterwards so that it includes the wait.
void PlaudClient::throttle(std::stop_token stop) {
  std::optional<std::chrono::nanoseconds> last;
  {
    std::lock_guard lock(mutex_);
    last = lastAPICall_;
  }
  if (last) {
    const auto elapsed = options_.monotonic.now() - *last;
    if (elapsed < options_.requestDelay) options_.sleeper.sleep(options_.requestDelay - elapsed, stop);
  }
  std::lock_guard lock(mutex_);
  lastAPICall_ = options_.monotonic.now();
}

// Sends with retries and keeps the body in memory. Transport failures become network errors; other
// exceptions, such as a cancellation, pass through unchanged.
HTTPResponse PlaudClient::send(const HTTPRequest& request, Transport& transport, std::stop_token stop) {
  try {
    return sendRetrying(request, transport, options_.retry, options_.sleeper, std::nullopt, std::move(stop));
  } catch (const TransportError& error) {
    throw PlaudError::network(error.message());
  }
}

HTTPResponse PlaudClient::apiGet(const std::string& path, const std::vector<FormField>& query,
                                 std::stop_token stop) {
  const auto address = url(path, query);
  saveUnsavedTokens();
  // Allows one refresh per call. A second 401 falls through to checkStatus and is thrown as
  // unauthorized, so a token the service keeps rejecting cannot cause an endless loop.
  bool refreshAllowed = true;
  while (true) {
    throttle(stop);
    HTTPRequest request;
    request.url = address;
    // Built anew on each pass, because after a refresh the repeated request must carry the new
    // access token.
    request.headers = apiHeaders(tokens().accessToken);
    auto response = send(request, *api_, stop);
    if (response.status == 401 && refreshAllowed && options_.autoRefresh) {
      Log::plaud().info("access token rejected, refreshing (request id {})",
                        pub(response.requestID().value_or("-")));
      refresh(options_.clock.now(), stop);
      refreshAllowed = false;
      continue;
    }
    checkStatus(response);
    return response;
  }
}

PlaudUser PlaudClient::currentUser(std::stop_token stop) {
  return decodeAnswer<PlaudUser>(apiGet(std::string(userPath), {}, std::move(stop)), "user");
}

ListPage PlaudClient::listPage(std::uint32_t page, std::uint32_t size, std::stop_token stop) {
  const auto response = apiGet(std::string(filesPath),
                               {{"page", std::to_string(page)}, {"page_size", std::to_string(size)}}, stop);
  return decodeAnswer<ListPage>(response, "list");
}

std::vector<RecordingSummary> PlaudClient::listAll(std::stop_token stop) {
  std::vector<RecordingSummary> recordings;
  std::unordered_set<std::string> seen;
  for (std::uint32_t page = 1;; ++page) {
    const auto listed = listPage(page, pageSize, stop);
    for (const auto& summary : listed.data) {
      validateRecordingID(summary.id);
      // An id seen on an earlier page is dropped, so the result holds each recording once, in the
      // order of first appearance.
      if (seen.insert(summary.id).second) recordings.push_back(summary);
    }
    // A page that is not full is the last. When the total is an exact multiple of pageSize, one
    // further, empty page is fetched to find the end.
    if (listed.data.size() < pageSize) return recordings;
    // Bounds the loop in case the service never sends a short page; the recordings gathered so far
    // are discarded.
    if (page == pageLimit)
      throw PlaudError::parse("list", "more than " + std::to_string(pageLimit) + " pages", {});
  }
}

Detail PlaudClient::detail(const std::string& id, std::stop_token stop) {
  // Must come before the request, since the id becomes part of the URL path and a "/" or "?" in it
  // would address something else.
  validateRecordingID(id);
  const auto response = apiGet(std::string(filesPath) + id, {}, std::move(stop));
  auto detail = decodeAnswer<RecordingDetail>(response, "detail");
  // Keeps an answer for another recording from being stored under the requested id.
  if (detail.id != id)
    throw PlaudError::parse("detail", "response is for a different recording", response.requestID());
  return Detail{std::move(detail), response.requestID()};
}

// Bypasses apiGet, so there is no spacing and no refresh: a 401 is thrown as unauthorized rather
// than renewing a session that is about to end.
void PlaudClient::revoke(std::stop_token stop) {
  HTTPRequest request;
  request.method = "POST";
  request.url = url(std::string(revokePath));
  request.headers = apiHeaders(tokens().accessToken);
  checkStatus(send(request, *api_, std::move(stop)));
}

// Returns the link unchanged or throws refusedLink. A scheme and a non-empty host are required
// under every policy; allowAny skips the checks on which scheme and host they are.
std::string PlaudClient::checkLink(const std::string& link) const {
  const auto url = Url::parse(link);
  if (!url || !url->scheme() || !url->host() || url->host()->empty())
    throw PlaudError::refusedLink("not a valid URL");
  if (options_.linkPolicy == LinkPolicy::allowAny) return link;
  if (asciiLowercased(*url->scheme()) != "https") throw PlaudError::refusedLink("not https");
  // The leading dot demands a true subdomain: the bare domain is refused, and so is a longer name
  // that merely ends in the same letters. Lowercasing is needed because host names ignore case.
  if (!asciiLowercased(*url->host()).ends_with("." + std::string(cloudStorageDomain)))
    throw PlaudError::refusedLink("host is not " + std::string(cloudStorageDomain));
  return link;
}

AudioDownload PlaudClient::downloadAudio(const std::string& link, const std::filesystem::path& destination,
                                         std::stop_token stop) {
  // Goes without the Authorization header, so the access token is not sent to the storage host.
  HTTPRequest request;
  request.url = checkLink(link);
  request.headers = {{"User-Agent", HTTP::userAgent}};
  // The archive keeps the audio itself, never a compressed form of it.
  request.decodeContent = true;

  std::error_code folderError;
  // A folder that already exists is not an error.
  std::filesystem::create_directories(destination.parent_path(), folderError);
  if (folderError) throw PlaudError::io("cannot create the download folder");

  // The body lands beside the destination and replaces it only once checked,
  // so a failed download never takes the place of good audio.
  const auto received = Atomic::temporaryPath(destination);
  try {
    auto download = fetchAndVerify(request, received, std::move(stop));
    std::error_code moveError;
    std::filesystem::rename(received, destination, moveError);
    if (moveError) throw PlaudError::io("cannot move the downloaded file into place");
    return download;
  } catch (...) {
    // Cleanup errors are swallowed so that the caller gets the original failure. The file may not
    // exist yet if the request itself failed.
    std::error_code ignored;
    std::filesystem::remove(received, ignored);
    throw;
  }
}

AudioDownload PlaudClient::fetchAndVerify(const HTTPRequest& request, const std::filesystem::path& file,
                                          std::stop_token stop) {
  HTTPResponse response;
  try {
    response = sendRetrying(request, *storage_, options_.retry, options_.sleeper, file, std::move(stop));
  } catch (const TransportError& error) {
    throw PlaudError::network(error.message());
  }
  // The status is examined before the file, because an error answer's body is not audio. A 403 has
  // its own error, so that callers can tell an expired link from other failures.
  if (response.status == 403) throw PlaudError::linkExpired();
  if (!response.isSuccess()) throw PlaudError::status(response.status, std::nullopt, std::nullopt);
  return verify(response, file, AudioFormat::fileExtensionFromURL(request.url));
}

AudioDownload PlaudClient::verify(const HTTPResponse& response, const std::filesystem::path& file,
                                  const std::optional<std::string>& linkExtension) {
  const auto contents = digestAndSync(file);
  // An empty file would pass the checks below when the service sends a length of 0 or no length at
  // all.
  if (contents.bytes == 0) throw PlaudError::integrity("empty body");

  const auto etag = response.headers.value("etag");
  const auto trimmedETag = etag ? std::optional(trimQuotes(*etag)) : std::nullopt;
  const auto contentType = response.headers.value("content-type");
  // The header's presence alone counts, whatever its value.
  const bool encoded = response.headers.value("content-encoding").has_value();
  const auto lengthHeader = response.headers.value("content-length");
  const auto expectedLength =
      lengthHeader ? parseLength(Unicode::trimmingWhitespace(*lengthHeader)) : std::nullopt;

  bool md5Verified = false;
  if (!encoded) {
    // A missing or unreadable length skips this check instead of failing the download.
    if (expectedLength && *expectedLength != contents.bytes)
      throw PlaudError::integrity("expected " + std::to_string(*expectedLength) + " bytes, got " +
                                  std::to_string(contents.bytes));
    // A multipart upload's ETag ("...-N") is no MD5 of the whole file.
    if (trimmedETag && trimmedETag->size() == 32 && trimmedETag->find('-') == std::string::npos) {
      if (asciiLowercased(*trimmedETag) != contents.md5)
        throw PlaudError::integrity("MD5 does not match ETag");
      // Stays false when there is no usable ETag or the body was encoded; the download is still
      // accepted then.
      md5Verified = true;
    }
  } else {
    // The headers describe the encoded bytes; only the decoded audio itself can be checked.
    const auto extension =
        linkExtension ? linkExtension : AudioFormat::fileExtensionFromContentType(contentType.value_or(""));
    // The extension from the link takes precedence over the one from the content type; with
    // neither, the check runs without an expected kind.
    if (!AudioFormat::startsLikeAudio(contents.head, extension))
      throw PlaudError::integrity("decoded body is not " + (extension ? *extension + " " : "") + "audio");
  }
  return AudioDownload{contents.bytes, trimmedETag, contents.sha256, contentType, md5Verified};
}

// Returns on success and throws otherwise. Just the default case passes on the service's own error
// text.
void checkStatus(const HTTPResponse& response) {
  if (response.isSuccess()) return;
  switch (response.status) {
  case 404:
    throw PlaudError::notFound(response.requestID());
  case 401:
    throw PlaudError::unauthorized(response.requestID());
  default:
    throw PlaudError::status(response.status, plaudErrorDetail(response.body), response.requestID());
  }
}

// Understands two shapes: {"detail": "text"} and {"detail": [{"msg": "text"}]}, where the first
// item is used. Anything else, including a body that is not JSON, gives nullopt, so the status
// error goes without a detail.
std::optional<std::string> plaudErrorDetail(std::string_view body) {
  const auto json = JsonReader::tryParse(body);
  const auto detail = json ? json->find("detail") : std::nullopt;
  if (!detail) return std::nullopt;
  if (detail->isString()) {
    auto text = detail->as<std::string>();
    // A plain text is taken whole or not at all: 80 bytes pass, 81 give nullopt.
    return text.size() <= detailLimit ? std::optional(std::move(text)) : std::nullopt;
  }
  if (!detail->isArray()) return std::nullopt;
  const auto items = detail->elements();
  const auto message = items.empty() ? std::nullopt : items.front().findText("msg");
  if (!message) return std::nullopt;
  // Cuts by grapheme cluster, so a 200-character message ends after 80 whole characters and no
  // UTF-8 sequence is split.
  const auto clusters = Unicode::graphemeClusters(*message);
  std::string cut;
  for (std::size_t index = 0; index < std::min(clusters.size(), detailLimit); ++index) cut += clusters[index];
  return cut;
}

// The retry policy calls the lambda for each attempt, and every attempt gets the same request and,
// for a download, the same file path.
HTTPResponse sendRetrying(const HTTPRequest& request, Transport& transport, const RetryPolicy& retry,
                          const Sleeper& sleeper, const std::optional<std::filesystem::path>& downloadTo,
                          std::stop_token stop) {
  return retry.send(sleeper, stop, [&] {
    return downloadTo ? transport.download(request, *downloadTo, stop) : transport.send(request, stop);
  });
}

void validateRecordingID(std::string_view id) {
  // The size limit counts bytes, which equal characters here because just ASCII passes. The error
  // carries no request id, as the id may come from a caller rather than an answer.
  if (id.empty() || id.size() > recordingIDLimit || !std::all_of(id.begin(), id.end(), isRecordingIDByte))
    throw PlaudError::parse("recording", "recording ID has unexpected characters", std::nullopt);
}

} // namespace velmora

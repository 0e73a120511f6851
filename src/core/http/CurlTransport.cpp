#include "core/http/CurlTransport.h"

#include "core/archive/RacyClean.h"
#include "core/foundation/AsciiCase.h"
#include "core/foundation/Atomic.h"
#include "core/foundation/CancellationError.h"
#include "core/foundation/Digest.h"
#include "core/foundation/FileContentsReader.h"
#include "core/foundation/FileDescriptor.h"
#include "core/foundation/FileStamp.h"
#include "core/foundation/FileSystemError.h"
#include "core/foundation/FileWrite.h"
#include "core/foundation/Log.h"
#include "core/foundation/TemporaryFile.h"
#include "core/foundation/Url.h"
#include "core/http/BodyChangedError.h"
#include "core/http/CurlHandlePool.h"
#include "core/http/CurlLibrary.h"
#include "core/http/HTTP.h"
#include "core/http/TransportError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace velmora {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr long maxRedirects = 16;
constexpr auto progressInterval = 500ms;
// All header lines of one exchange together, interim and redirect answers
// included: far beyond any real server's, small enough to fail early.
constexpr std::size_t headerLimit = 256 * 1024;
// What a download answered with an error status keeps of the error body.
constexpr std::size_t errorExcerptLimit = 64 * 1024;
// Handles kept for reuse: as many as requests run side by side (the storage
// pass's four files at once, each with up to four parts of an upload), so
// that none of their connections is closed only to be opened again.
constexpr std::size_t idleHandleLimit = 16;

// How curl's reasons for a failed transfer read in the numbering that
// messages and stored failure records carry; any other reason is `unknown`.
// A row with a system error number matches only that cause, and comes
// before the row for the reason in general: curl reports a refused
// connection and an unreachable network alike, and a reset during the TLS
// handshake as a failed handshake.
struct CurlFailure {
  CURLcode curl;
  URLErrorCode url;
  long systemError = 0;
};
constexpr std::array curlFailures{
    CurlFailure{CURLE_OPERATION_TIMEDOUT, URLErrorCode::timedOut},
    CurlFailure{CURLE_COULDNT_CONNECT, URLErrorCode::notConnectedToInternet, ENETUNREACH},
    CurlFailure{CURLE_COULDNT_CONNECT, URLErrorCode::notConnectedToInternet, ENETDOWN},
    CurlFailure{CURLE_COULDNT_CONNECT, URLErrorCode::notConnectedToInternet, EHOSTUNREACH},
    CurlFailure{CURLE_COULDNT_CONNECT, URLErrorCode::cannotConnectToHost},
    CurlFailure{CURLE_COULDNT_RESOLVE_HOST, URLErrorCode::cannotFindHost},
    CurlFailure{CURLE_COULDNT_RESOLVE_PROXY, URLErrorCode::dnsLookupFailed},
    CurlFailure{CURLE_SEND_ERROR, URLErrorCode::networkConnectionLost},
    CurlFailure{CURLE_RECV_ERROR, URLErrorCode::networkConnectionLost},
    CurlFailure{CURLE_PARTIAL_FILE, URLErrorCode::networkConnectionLost},
    CurlFailure{CURLE_GOT_NOTHING, URLErrorCode::networkConnectionLost},
    CurlFailure{CURLE_HTTP2, URLErrorCode::networkConnectionLost},
    CurlFailure{CURLE_HTTP2_STREAM, URLErrorCode::networkConnectionLost},
    CurlFailure{CURLE_WEIRD_SERVER_REPLY, URLErrorCode::badServerResponse},
    CurlFailure{CURLE_URL_MALFORMAT, URLErrorCode::badURL},
    CurlFailure{CURLE_UNSUPPORTED_PROTOCOL, URLErrorCode::unsupportedURL},
    CurlFailure{CURLE_TOO_MANY_REDIRECTS, URLErrorCode::httpTooManyRedirects},
    CurlFailure{CURLE_READ_ERROR, URLErrorCode::fileDoesNotExist},
    CurlFailure{CURLE_BAD_CONTENT_ENCODING, URLErrorCode::cannotDecodeContentData},
    CurlFailure{CURLE_SSL_CONNECT_ERROR, URLErrorCode::networkConnectionLost, ECONNRESET},
    CurlFailure{CURLE_SSL_CONNECT_ERROR, URLErrorCode::networkConnectionLost, EPIPE},
    CurlFailure{CURLE_SSL_CONNECT_ERROR, URLErrorCode::secureConnectionFailed},
    CurlFailure{CURLE_PEER_FAILED_VERIFICATION, URLErrorCode::serverCertificateUntrusted},
};

TransportError transportErrorFor(CURLcode code, long systemError = 0) {
  const auto found = std::ranges::find_if(curlFailures, [&](const CurlFailure& failure) {
    return failure.curl == code && (failure.systemError == 0 || failure.systemError == systemError);
  });
  return TransportError(found == curlFailures.end() ? URLErrorCode::unknown : found->url);
}

long wholeMillisecondsAtLeastOne(std::chrono::nanoseconds duration) {
  return static_cast<long>(
      std::max<std::int64_t>(std::chrono::ceil<std::chrono::milliseconds>(duration).count(), 1));
}

std::string_view trimmedOptionalWhitespace(std::string_view text) {
  const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The characters of an HTTP token, the form of a header name.
bool isTokenCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// A header that would end its line early and start another of the
// caller's making is refused before anything is sent.
void checkHeader(const HTTPHeaders::Field& field) {
  if (field.name.empty() || !std::ranges::all_of(field.name, isTokenCharacter))
    throw TransportError(TransportError::Kind::other, "refusing a header with an invalid name");
  if (field.value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
    throw TransportError(TransportError::Kind::other,
                         "refusing header " + field.name + ": line break or NUL in its value");
}

// The caller's headers, checked, with the User-Agent unless the caller names one.
HTTPHeaders outgoingHeaders(const HTTPRequest& request) {
  std::ranges::for_each(request.headers, checkHeader);
  HTTPHeaders headers = request.headers;
  if (!headers.value("User-Agent")) headers.set("User-Agent", HTTP::userAgent);
  return headers;
}

// Headers that say nothing about who asks. A request with any other header
// (a key, a token, a signature) is not followed to another origin.
constexpr std::array<std::string_view, 3> anonymousHeaders{"User-Agent", "Accept", "Accept-Language"};

bool mayCarryCredential(const HTTPHeaders& headers) {
  return std::ranges::any_of(headers, [](const HTTPHeaders::Field& field) {
    return std::ranges::none_of(
        anonymousHeaders, [&](std::string_view name) { return asciiEqualIgnoringCase(name, field.name); });
  });
}

bool isRedirect(int status) {
  return status == 300 || status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// An absolute URL with the parts that make its origin.
struct Address {
  std::string url;
  std::string scheme;
  std::string host;
  std::string port;

  bool sameOrigin(const Address& other) const {
    return asciiEqualIgnoringCase(scheme, other.scheme) && asciiEqualIgnoringCase(host, other.host) &&
           port == other.port;
  }
};

// `url`, or `reference` resolved against it as curl resolves a Location;
// none when either does not parse.
std::optional<Address> addressOf(const std::string& url,
                                 const std::optional<std::string>& reference = std::nullopt) {
  const auto& curl = libcurl();
  const std::unique_ptr<CURLU, decltype(curl.curl_url_cleanup)> parsed(curl.curl_url(),
                                                                       curl.curl_url_cleanup);
  if (!parsed || curl.curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
    return std::nullopt;
  if (reference && curl.curl_url_set(parsed.get(), CURLUPART_URL, reference->c_str(),
                                     CURLU_URLENCODE | CURLU_ALLOW_SPACE) != CURLUE_OK)
    return std::nullopt;
  const auto part = [&](CURLUPart which, unsigned int flags = 0) -> std::optional<std::string> {
    char* text = nullptr;
    if (curl.curl_url_get(parsed.get(), which, &text, flags) != CURLUE_OK) return std::nullopt;
    std::string value(text);
    curl.curl_free(text);
    return value;
  };
  auto whole = part(CURLUPART_URL);
  auto scheme = part(CURLUPART_SCHEME);
  auto host = part(CURLUPART_HOST);
  auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!whole || !scheme || !host || !port) return std::nullopt;
  return Address{std::move(*whole), std::move(*scheme), std::move(*host), std::move(*port)};
}

// The status code of a status line ("HTTP/1.1 200 OK", "HTTP/2 200"); 0 when unreadable.
int statusOf(std::string_view statusLine) {
  const auto space = statusLine.find(' ');
  if (space == std::string_view::npos) return 0;
  const auto code = statusLine.substr(space + 1);
  int status = 0;
  std::from_chars(code.data(), code.data() + std::min<std::size_t>(code.size(), 3), status);
  return status;
}

// The bytes of a request body, from memory, from a range of an open file or,
// for a multipart form, from its text and its files read in place; readable
// again from any offset because a redirect may send the body once more. A
// file's bytes may have to hash to a declared SHA-256: they are hashed as
// they are read, and the read that would hand over the last of them fails
// instead when they do not. A form's file that is written to while it is
// sent fails the read that would hand over its last byte, so that the
// server never gets the form whole.
class UploadSource {
public:
  // The bytes must outlive the transfer.
  explicit UploadSource(std::string_view bytes) { add(bytes); }

  // A body file that cannot be opened fails as a transfer would that cannot read it.
  explicit UploadSource(const HTTPBody::File& file) {
    add(opened([&] { return FileContentsReader(AT_FDCWD, file.path.c_str(), FileContentsReader::anySize); }),
        file.offset, file.length, Watch::no);
    if (!file.sha256) return;
    expected_ = file.sha256;
    digest_.emplace(Digest::sha256());
    // No read comes for an empty body: its check is now.
    if (size_ == 0) checkWhole();
  }

  // A form's file that cannot be opened fails with its FileSystemError.
  explicit UploadSource(const MultipartForm& form) {
    const auto pieces = form.pieces();
    // Reserved, so that the views of the texts stay valid.
    texts_.reserve(pieces.size());
    for (const auto& piece : pieces) {
      if (const auto* text = std::get_if<std::string>(&piece)) {
        add(texts_.emplace_back(*text));
      } else {
        const auto& path = std::get<std::filesystem::path>(piece);
        FileContentsReader file(AT_FDCWD, path.c_str(), FileContentsReader::anySize);
        const auto watch = watchFor(file.status(), path.parent_path());
        add(std::move(file), 0, std::nullopt, watch);
      }
    }
  }
  UploadSource(const UploadSource&) = delete;
  UploadSource& operator=(const UploadSource&) = delete;

  curl_off_t size() const { return size_; }
  // False when the bytes before `offset` would go unchecked.
  bool seek(curl_off_t offset) {
    if ((digest_ || watchesBytes()) && offset != 0) return false;
    offset_ = offset;
    if (digest_) digest_.emplace(Digest::sha256());
    for (auto& segment : segments_)
      if (segment.watch == Watch::bytes) segment.sent = Sent{};
    return true;
  }

  // The count of bytes read, 0 at the end, none on failure; throws
  // BodyChangedError when a checked body turns out otherwise.
  std::optional<std::size_t> read(char* buffer, std::size_t capacity) {
    curl_off_t within = offset_;
    auto segment = segments_.begin();
    while (segment != segments_.end() && within >= segment->size) within -= (segment++)->size;
    if (segment == segments_.end()) return 0;
    const auto wanted = static_cast<std::size_t>(std::min<curl_off_t>(segment->size - within, capacity));
    if (!segment->file) {
      std::memcpy(buffer, segment->bytes.data() + within, wanted);
      offset_ += static_cast<curl_off_t>(wanted);
      return wanted;
    }
    std::size_t count = 0;
    try {
      count = segment->file->readAt(buffer, wanted, static_cast<std::uint64_t>(segment->start + within));
      if (segment->sent && within == segment->sent->through) {
        segment->sent->digest.update(std::string_view(buffer, count));
        segment->sent->through += static_cast<curl_off_t>(count);
      }
      if (segment->watch != Watch::no &&
          (count == 0 || within + static_cast<curl_off_t>(count) == segment->size))
        checkUnchanged(*segment);
    } catch (const FileSystemError&) {
      return std::nullopt;
    }
    offset_ += static_cast<curl_off_t>(count);
    if (digest_) {
      // A file that ends early does not hold the declared bytes.
      if (count == 0) throw BodyChangedError();
      digest_->update(std::string_view(buffer, count));
      if (offset_ == size_) checkWhole();
    }
    return count;
  }

private:
  // How a file is watched for writes while it is sent: not at all, by its
  // stamps, or, where its stamps are too recent to show a write within the
  // file system's tick, by its bytes too.
  enum class Watch { no, stamps, bytes };
  // The bytes of a file sent so far, hashed in order from its start.
  struct Sent {
    Digest digest = Digest::sha256();
    curl_off_t through = 0;
  };
  struct Segment {
    std::string_view bytes;
    std::optional<FileContentsReader> file;
    curl_off_t start = 0;
    curl_off_t size = 0;
    Watch watch = Watch::no;
    std::optional<Sent> sent = std::nullopt;
  };

  static Watch watchFor(const struct stat& opened, const std::filesystem::path& folder) {
    const auto moment = RacyClean::now(folder);
    return moment && moment->trusts(opened) ? Watch::stamps : Watch::bytes;
  }
  bool watchesBytes() const {
    return std::any_of(segments_.begin(), segments_.end(),
                       [](const Segment& segment) { return segment.watch == Watch::bytes; });
  }

  void add(std::string_view bytes) {
    segments_.push_back({bytes, std::nullopt, 0, static_cast<curl_off_t>(bytes.size())});
    size_ += static_cast<curl_off_t>(bytes.size());
  }
  void add(FileContentsReader file, std::int64_t start, std::optional<std::int64_t> length, Watch watch) {
    const auto size =
        length.value_or(std::max<curl_off_t>(static_cast<curl_off_t>(file.expectedSize()) - start, 0));
    segments_.push_back({{}, std::move(file), start, size, watch});
    if (watch == Watch::bytes) segments_.back().sent = Sent{};
    size_ += size;
  }

  // Only a regular file is sent, opened without blocking.
  template <typename Open> static FileContentsReader opened(Open open) {
    try {
      return open();
    } catch (const FileSystemError&) {
      throw transportErrorFor(CURLE_READ_ERROR);
    }
  }

  // A file that ends early, whose stamps moved since it was opened, or whose
  // bytes now differ from those sent, was written to while it was read.
  static void checkUnchanged(Segment& segment) {
    const auto& file = *segment.file;
    if (FileStamp::of(file.currentStatus()) != FileStamp::of(file.status())) throw BodyChangedError();
    if (!segment.sent) return;
    if (segment.sent->through != segment.size || segment.sent->digest.hexDigest() != hashNow(segment))
      throw BodyChangedError();
  }
  // The SHA-256 of the segment's bytes as the file holds them now.
  static std::string hashNow(Segment& segment) {
    auto digest = Digest::sha256();
    std::vector<char> piece(1 << 20);
    for (curl_off_t done = 0; done < segment.size;) {
      const auto wanted = static_cast<std::size_t>(std::min<curl_off_t>(segment.size - done, piece.size()));
      const auto count =
          segment.file->readAt(piece.data(), wanted, static_cast<std::uint64_t>(segment.start + done));
      if (count == 0) throw BodyChangedError();
      digest.update(std::string_view(piece.data(), count));
      done += static_cast<curl_off_t>(count);
    }
    return digest.hexDigest();
  }

  void checkWhole() {
    if (digest_->hexDigest() != *expected_) throw BodyChangedError();
  }

  std::vector<std::string> texts_;
  std::vector<Segment> segments_;
  curl_off_t size_ = 0;
  curl_off_t offset_ = 0;
  std::optional<std::string> expected_;
  std::optional<Digest> digest_;
};

void setDefaultContentType(HTTPHeaders& headers, const std::optional<std::string>& contentType) {
  if (contentType && !headers.value("Content-Type")) headers.set("Content-Type", *contentType);
}

// What goes out as the body, with the Content-Type each kind calls for. A
// multipart form is sent from its parts as they are, its files read in
// place: no copy of a recording is made outside its folder.
class OutgoingBody {
public:
  OutgoingBody(const HTTPBody& body, HTTPHeaders& headers) {
    std::visit([&](const auto& kind) { prepare(kind, headers); }, body.kind());
  }
  UploadSource* source() { return source_ ? &*source_ : nullptr; }

private:
  void prepare(const HTTPBody::None&, HTTPHeaders&) {}
  void prepare(const HTTPBody::Data& data, HTTPHeaders& headers) {
    setDefaultContentType(headers, data.contentType);
    source_.emplace(std::string_view(data.bytes));
  }
  void prepare(const HTTPBody::Form& form, HTTPHeaders& headers) {
    setDefaultContentType(headers, "application/x-www-form-urlencoded");
    encodedForm_ = FormField::urlEncoded(form.fields);
    source_.emplace(std::string_view(encodedForm_));
  }
  void prepare(const HTTPBody::File& file, HTTPHeaders& headers) {
    setDefaultContentType(headers, file.contentType);
    source_.emplace(file);
  }
  void prepare(const HTTPBody::Multipart& multipart, HTTPHeaders& headers) {
    headers.set("Content-Type", multipart.form.contentType());
    source_.emplace(multipart.form);
  }

  std::string encodedForm_;
  std::optional<UploadSource> source_;
};

// The file a download is received into: beside its destination, so that
// placing it is one rename on one file system, and removed unless placed.
// It is made only when the first byte of a 2xx body arrives (or when an
// empty one is placed), so an error answer needs no folder to land in.
class DownloadFile {
public:
  explicit DownloadFile(std::filesystem::path destination) : destination_(std::move(destination)) {}
  DownloadFile(const DownloadFile&) = delete;
  DownloadFile& operator=(const DownloadFile&) = delete;

  void write(std::string_view bytes) {
    writeAll(descriptor(), bytes);
    digest_.update(bytes);
  }
  // Of every byte written, hashed as it arrived rather than read back.
  std::string sha256() { return digest_.hexDigest(); }

  // Renames over the destination, so that the old file stays until the new
  // one is complete and on disk.
  void place() {
    const int fd = descriptor();
    if (::fsync(fd) != 0) throw FileSystemError("fsync", errno);
    fd_.reset();
    if (::rename(file_->path().c_str(), destination_.c_str()) != 0) throw FileSystemError("rename", errno);
  }

private:
  int descriptor() {
    if (!file_) {
      auto path = Atomic::temporaryPath(destination_);
      fd_.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, Atomic::defaultMode));
      if (!fd_.isOpen()) throw FileSystemError("create", errno);
      file_.emplace(std::move(path));
    }
    return fd_.get();
  }

  std::filesystem::path destination_;
  std::optional<TemporaryFile> file_;
  FileDescriptor fd_;
  Digest digest_ = Digest::sha256();
};

struct TransferSettings {
  std::chrono::nanoseconds idle;
  std::chrono::nanoseconds total;
  const std::optional<std::filesystem::path>& trustedCertificates;
};

// One exchange over one borrowed easy handle. The callbacks run on the
// calling thread inside curl_easy_perform; only the received-byte count and
// `abort` are used from elsewhere.
class Transfer {
public:
  Transfer(const HTTPRequest& request, const HTTPHeaders& headers, UploadSource* upload,
           const TransferSettings& settings, CURL* handle, std::stop_token stop)
      : handle_(handle), url_(request.url), hasBody_(upload != nullptr),
        mayCarryCredential_(mayCarryCredential(request.headers)), upload_(upload), idleLimit_(settings.idle),
        stop_(std::move(stop)) {
    configure(settings);
    setMethod(request.method);
    setDecoding(request.decodeContent);
    setHeaders(headers, request.url, request.decodeContent);
  }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // The whole body into memory, failing beyond `limit` bytes.
  void receiveInto(std::string& body, std::size_t limit) {
    bodySink_ = &body;
    bodyLimit_ = limit;
  }
  // A 2xx body into the file; any other status's body, up to a bounded
  // excerpt, into `errorExcerpt()`.
  void receiveInto(DownloadFile& file) { fileSink_ = &file; }
  std::string errorExcerpt() { return std::move(excerpt_); }

  std::int64_t bytesReceived() const { return received_.load(); }

  // Ends the transfer from any thread: `perform` fails with `failure`.
  void abort(std::exception_ptr failure) {
    std::lock_guard lock(failureMutex_);
    if (!failure_) failure_ = std::move(failure);
    aborted_ = true;
  }
  // The failure given to `abort`, if any.
  void rethrowFailure() {
    std::lock_guard lock(failureMutex_);
    if (failure_) std::rethrow_exception(failure_);
  }

  // The final status and headers; the body went to the sink. A redirect
  // that is not followed is the final answer.
  HTTPResponse perform() {
    if (stop_.stop_requested()) throw CancellationError();
    lastActivity_ = Clock::now();
    const CURLcode code = libcurl().curl_easy_perform(handle_);
    if (code != CURLE_OK && !stoppedAtRedirect_ && !excerptComplete_) fail(code);
    return HTTPResponse{status_, HTTPHeaders::received(std::move(fields_)), {}};
  }

private:
  template <typename Value> void option(CURLoption name, Value value) {
    libcurl().curl_easy_setopt(handle_, name, value);
  }

  void configure(const TransferSettings& settings) {
    option(CURLOPT_URL, url_.c_str());
    option(CURLOPT_NOSIGNAL, 1L);
    option(CURLOPT_PROTOCOLS_STR, "http,https");
    option(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    option(CURLOPT_FOLLOWLOCATION, 1L);
    option(CURLOPT_MAXREDIRS, maxRedirects);
    // The path goes out as signed: "." and ".." pieces are an object's name.
    option(CURLOPT_PATH_AS_IS, 1L);
    option(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    option(CURLOPT_CONNECTTIMEOUT_MS, wholeMillisecondsAtLeastOne(settings.idle));
    option(CURLOPT_TIMEOUT_MS, wholeMillisecondsAtLeastOne(settings.total));
    if (settings.trustedCertificates) option(CURLOPT_CAINFO, settings.trustedCertificates->c_str());
    option(CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    option(CURLOPT_HEADERDATA, this);
    option(CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    option(CURLOPT_WRITEDATA, this);
    option(CURLOPT_READFUNCTION, &Transfer::onRead);
    option(CURLOPT_READDATA, this);
    option(CURLOPT_SEEKFUNCTION, &Transfer::onSeek);
    option(CURLOPT_SEEKDATA, this);
    option(CURLOPT_NOPROGRESS, 0L);
    option(CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
    option(CURLOPT_XFERINFODATA, this);
  }

  // GET, HEAD and POST use curl's own modes so that redirects change the
  // method the way browsers do; POST and PUT always carry a length.
  void setMethod(const std::string& method) {
    const curl_off_t size = upload_ ? upload_->size() : 0;
    if (method == "GET" && !upload_) {
      option(CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD" && !upload_) {
      option(CURLOPT_NOBODY, 1L);
    } else if (method == "POST") {
      option(CURLOPT_POST, 1L);
      option(CURLOPT_POSTFIELDSIZE_LARGE, size);
    } else if (method == "PUT" || upload_) {
      option(CURLOPT_UPLOAD, 1L);
      option(CURLOPT_INFILESIZE_LARGE, size);
      if (method != "PUT") option(CURLOPT_CUSTOMREQUEST, method.c_str());
    } else {
      option(CURLOPT_CUSTOMREQUEST, method.c_str());
    }
  }

  // Otherwise bodies stay byte for byte as sent: later steps check their digests.
  void setDecoding(bool decode) {
    option(CURLOPT_HTTP_CONTENT_DECODING, decode ? 1L : 0L);
    // Every coding curl can undo, while the request still goes out as one
    // that does not ask for any (the Accept-Encoding header is removed below).
    if (decode) option(CURLOPT_ACCEPT_ENCODING, "");
  }

  void setHeaders(const HTTPHeaders& headers, const std::string& url, bool decode) {
    // The Host line that request signatures cover: curl's own would drop a
    // port the URL names when it is the scheme's default.
    const auto parsed = Url::parse(url);
    if (!headers.value("Host") && parsed && parsed->hostAndPort())
      appendHeader("Host: " + *parsed->hostAndPort());
    for (const auto& field : headers) {
      // "Name:" would remove a header; "Name;" sends it with an empty value.
      appendHeader(field.value.empty() ? field.name + ";" : field.name + ": " + field.value);
    }
    // Neither curl's automatic Content-Type for POST nor its Expect: 100-continue is ours to send.
    if (!headers.value("Content-Type")) appendHeader("Content-Type:");
    if (!headers.value("Expect")) appendHeader("Expect:");
    if (decode && !headers.value("Accept-Encoding")) appendHeader("Accept-Encoding:");
    option(CURLOPT_HTTPHEADER, headerList_.get());
  }

  void appendHeader(const std::string& line) {
    curl_slist* list = libcurl().curl_slist_append(headerList_.get(), line.c_str());
    if (!list) throw TransportError(URLErrorCode::unknown);
    headerList_.release();
    headerList_.reset(list);
  }

  [[noreturn]] void fail(CURLcode code) {
    rethrowFailure();
    if (cancelled_ || stop_.stop_requested()) throw CancellationError();
    if (idleExpired_) throw TransportError(URLErrorCode::timedOut);
    if (bodyTooLarge_) throw TransportError(URLErrorCode::dataLengthExceedsMaximum);
    if (headersTooLarge_) throw TransportError(URLErrorCode::badServerResponse);
    if (uploadFailed_) throw transportErrorFor(CURLE_READ_ERROR);
    if (answeredWithoutHTTP(code)) throw TransportError::notHTTPResponse();
    long systemError = 0;
    libcurl().curl_easy_getinfo(handle_, CURLINFO_OS_ERRNO, &systemError);
    throw transportErrorFor(code, systemError);
  }

  // curl refuses a reply without a status line as HTTP/0.9, a protocol it
  // was not allowed; that it happened after connecting tells it apart from
  // a URL whose scheme is not http or https.
  bool answeredWithoutHTTP(CURLcode code) const {
    if (code != CURLE_UNSUPPORTED_PROTOCOL) return false;
    long status = 0;
    const char* address = nullptr;
    libcurl().curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
    libcurl().curl_easy_getinfo(handle_, CURLINFO_PRIMARY_IP, &address);
    return status == 0 && address && *address;
  }

  // False ends the transfer.
  bool takeHeaderLine(std::string_view line) {
    headerBytes_ += line.size();
    if (headerBytes_ > headerLimit) {
      headersTooLarge_ = true;
      return false;
    }
    // Each response of a redirect chain, and each interim 1xx, starts anew.
    if (line.starts_with("HTTP/")) {
      status_ = statusOf(line);
      fields_.clear();
      location_.reset();
      return true;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos)
      return trimmedOptionalWhitespace(line).empty() ? headersEnded() : true;
    std::string name(trimmedOptionalWhitespace(line.substr(0, colon)));
    std::string value(trimmedOptionalWhitespace(line.substr(colon + 1)));
    if (asciiEqualIgnoringCase(name, "Location")) location_ = value;
    fields_.push_back({std::move(name), std::move(value)});
    return true;
  }

  // Decides, before curl follows a redirect, whether it may.
  bool headersEnded() {
    if (!isRedirect(status_) || !location_) return true;
    const auto current = addressOf(url_);
    const auto next = addressOf(url_, location_);
    if (!current || !next || !mayFollow(*current, *next)) {
      Log::http().info("not following a redirect (status {}) that leaves https, or takes a credential or a "
                       "body to another origin",
                       pub(status_));
      stoppedAtRedirect_ = true;
      return false;
    }
    url_ = next->url;
    return true;
  }

  bool mayFollow(const Address& from, const Address& to) const {
    if (asciiEqualIgnoringCase(from.scheme, "https") && asciiEqualIgnoringCase(to.scheme, "http"))
      return false;
    return from.sameOrigin(to) || (!hasBody_ && !mayCarryCredential_);
  }

  bool storeBody(std::string_view bytes) {
    received_.fetch_add(static_cast<std::int64_t>(bytes.size()));
    if (bodySink_) {
      if (bytes.size() > bodyLimit_ - bodySink_->size()) {
        bodyTooLarge_ = true;
        return false;
      }
      bodySink_->append(bytes);
      return true;
    }
    if (status_ < 200 || status_ > 299) return keepExcerpt(bytes);
    try {
      fileSink_->write(bytes);
    } catch (...) {
      abort(std::current_exception());
      return false;
    }
    return true;
  }

  // An error body is a message for people: its beginning is enough, and
  // the rest is not waited for.
  bool keepExcerpt(std::string_view bytes) {
    excerpt_.append(bytes.substr(0, errorExcerptLimit - excerpt_.size()));
    excerptComplete_ = excerpt_.size() == errorExcerptLimit;
    return !excerptComplete_;
  }

  // Called at least about once a second, also while nothing arrives: the
  // place to notice a stop request, an abort and an idle transfer.
  int checkProgress(curl_off_t downloaded, curl_off_t uploaded) {
    if (aborted_) return 1;
    if (stop_.stop_requested()) {
      cancelled_ = true;
      return 1;
    }
    const auto now = Clock::now();
    if (downloaded + uploaded != lastCount_) {
      lastCount_ = downloaded + uploaded;
      lastActivity_ = now;
    } else if (now - lastActivity_ > idleLimit_) {
      idleExpired_ = true;
      return 1;
    }
    return 0;
  }

  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self) {
    return static_cast<Transfer*>(self)->takeHeaderLine(std::string_view(data, size * count)) ? size * count
                                                                                              : 0;
  }
  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self) {
    return static_cast<Transfer*>(self)->storeBody(std::string_view(data, size * count)) ? size * count : 0;
  }
  static std::size_t onRead(char* buffer, std::size_t size, std::size_t count, void* self) {
    auto& transfer = *static_cast<Transfer*>(self);
    if (!transfer.upload_) return 0;
    try {
      const auto read = transfer.upload_->read(buffer, size * count);
      if (read) return *read;
      transfer.uploadFailed_ = true;
    } catch (...) {
      transfer.abort(std::current_exception());
    }
    return CURL_READFUNC_ABORT;
  }
  static int onSeek(void* self, curl_off_t offset, int origin) {
    auto& transfer = *static_cast<Transfer*>(self);
    if (origin != SEEK_SET || !transfer.upload_ || !transfer.upload_->seek(offset))
      return CURL_SEEKFUNC_CANTSEEK;
    return CURL_SEEKFUNC_OK;
  }
  static int onProgress(void* self, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
    return static_cast<Transfer*>(self)->checkProgress(downloaded, uploaded);
  }

  CURL* handle_;
  std::unique_ptr<curl_slist, decltype(CurlLibrary::curl_slist_free_all)> headerList_{
      nullptr, libcurl().curl_slist_free_all};
  // The address of the current leg of a redirect chain.
  std::string url_;
  const bool hasBody_;
  const bool mayCarryCredential_;
  UploadSource* upload_;
  std::chrono::nanoseconds idleLimit_;
  std::stop_token stop_;
  Clock::time_point lastActivity_;
  curl_off_t lastCount_ = 0;
  bool cancelled_ = false;
  bool idleExpired_ = false;
  bool uploadFailed_ = false;
  bool bodyTooLarge_ = false;
  bool headersTooLarge_ = false;
  bool stoppedAtRedirect_ = false;
  bool excerptComplete_ = false;
  std::string* bodySink_ = nullptr;
  std::size_t bodyLimit_ = 0;
  DownloadFile* fileSink_ = nullptr;
  std::string excerpt_;
  int status_ = 0;
  std::vector<HTTPHeaders::Field> fields_;
  std::optional<std::string> location_;
  std::size_t headerBytes_ = 0;
  std::atomic<std::int64_t> received_{0};
  std::atomic<bool> aborted_{false};
  std::mutex failureMutex_;
  std::exception_ptr failure_;
};

// Reports the received-byte count every half second on its own thread, once
// more when stopped, and is stopped and joined when it goes. A report that
// throws ends the reports and aborts the transfer with that error.
class ProgressTicker {
public:
  ProgressTicker(const Transport::Progress& progress, Transfer& transfer)
      : thread_([&progress, &transfer](std::stop_token stop) {
          try {
            std::mutex mutex;
            std::condition_variable_any wake;
            std::unique_lock lock(mutex);
            while (!wake.wait_for(lock, stop, progressInterval, [] { return false; }) &&
                   !stop.stop_requested())
              progress(transfer.bytesReceived());
            // Stopped only once the transfer ended: this is the final count.
            progress(transfer.bytesReceived());
          } catch (...) {
            transfer.abort(std::current_exception());
          }
        }) {}

private:
  std::jthread thread_;
};

} // namespace

CurlTransport::CurlTransport(std::chrono::nanoseconds requestTimeout,
                             std::chrono::nanoseconds resourceTimeout, CurlTransportOptions options)
    : requestTimeout_(requestTimeout), resourceTimeout_(resourceTimeout), options_(std::move(options)),
      handles_(std::make_unique<CurlHandlePool>(idleHandleLimit)) {}

CurlTransport::~CurlTransport() = default;

std::shared_ptr<CurlTransport> CurlTransport::api() {
  return std::make_shared<CurlTransport>(60s, 60s, CurlTransportOptions{.bodyLimit = apiBodyLimit});
}

std::shared_ptr<CurlTransport> CurlTransport::storage() {
  return std::make_shared<CurlTransport>(60s, std::chrono::hours(24 * 7));
}

std::shared_ptr<CurlTransport> CurlTransport::upload() {
  return std::make_shared<CurlTransport>(uploadTimeout, uploadTimeout);
}

std::chrono::nanoseconds CurlTransport::idleLimit(const HTTPRequest& request) const {
  return request.timeout.value_or(requestTimeout_);
}

HTTPResponse CurlTransport::send(const HTTPRequest& request, std::stop_token stop) {
  HTTPHeaders headers = outgoingHeaders(request);
  OutgoingBody body(request.body, headers);
  const auto handle = handles_->borrow();
  Transfer transfer(request, headers, body.source(),
                    {idleLimit(request), resourceTimeout_, options_.trustedCertificates}, handle.get(),
                    std::move(stop));
  std::string received;
  transfer.receiveInto(received, options_.bodyLimit);
  HTTPResponse response = transfer.perform();
  response.body = std::move(received);
  return response;
}

HTTPResponse CurlTransport::download(const HTTPRequest& request, const std::filesystem::path& destination,
                                     std::stop_token stop) {
  return download(request, destination, Progress(), std::move(stop));
}

HTTPResponse CurlTransport::download(const HTTPRequest& request, const std::filesystem::path& destination,
                                     const Progress& progress, std::stop_token stop) {
  const HTTPHeaders headers = outgoingHeaders(request);
  DownloadFile file(destination);
  const auto handle = handles_->borrow();
  Transfer transfer(request, headers, nullptr,
                    {idleLimit(request), resourceTimeout_, options_.trustedCertificates}, handle.get(),
                    std::move(stop));
  transfer.receiveInto(file);
  HTTPResponse response;
  {
    std::optional<ProgressTicker> ticker;
    if (progress) ticker.emplace(progress, transfer);
    response = transfer.perform();
  }
  // The last report, after the transfer ended, may have failed too.
  transfer.rethrowFailure();
  if (response.isSuccess()) {
    file.place();
    response.fileSHA256 = file.sha256();
  } else {
    response.body = transfer.errorExcerpt();
  }
  return response;
}

} // namespace velmora

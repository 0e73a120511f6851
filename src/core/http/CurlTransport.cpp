#include "core/http/CurlTransport.h"

#include "core/foundation/Atomic.h"
#include "core/foundation/CancellationError.h"
#include "core/foundation/FileDescriptor.h"
#include "core/foundation/FileSystemError.h"
#include "core/foundation/RandomUUID.h"
#include "core/foundation/TemporaryFile.h"
#include "core/foundation/Url.h"
#include "core/http/HTTP.h"
#include "core/http/TransportError.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

namespace velmora {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr long maxRedirects = 16;
constexpr auto progressInterval = 500ms;

// How curl's reasons for a failed transfer read in the numbering that
// messages and stored failure records carry; any other reason is `unknown`.
// A row with a system error number matches only that cause, and comes
// before the row for the reason in general: curl reports a refused
// connection and an unreachable network alike.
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
    CurlFailure{CURLE_SSL_CONNECT_ERROR, URLErrorCode::secureConnectionFailed},
    CurlFailure{CURLE_PEER_FAILED_VERIFICATION, URLErrorCode::serverCertificateUntrusted},
};

TransportError transportErrorFor(CURLcode code, long systemError = 0) {
  const auto found = std::ranges::find_if(curlFailures, [&](const CurlFailure& failure) {
    return failure.curl == code && (failure.systemError == 0 || failure.systemError == systemError);
  });
  return TransportError(found == curlFailures.end() ? URLErrorCode::unknown : found->url);
}

void initialiseCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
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

// The bytes of a request body, from memory or from an open file, readable
// again from any offset because a redirect may send the body once more.
class UploadSource {
public:
  // The bytes must outlive the transfer.
  explicit UploadSource(std::string_view bytes)
      : bytes_(bytes), size_(static_cast<curl_off_t>(bytes.size())) {}

  // A body file that cannot be opened fails as a transfer would that cannot read it.
  explicit UploadSource(const std::filesystem::path& file) : fd_(::open(file.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat status {};
    if (!fd_.isOpen() || ::fstat(fd_.get(), &status) != 0 || !S_ISREG(status.st_mode))
      throw transportErrorFor(CURLE_READ_ERROR);
    size_ = status.st_size;
  }
  UploadSource(const UploadSource&) = delete;
  UploadSource& operator=(const UploadSource&) = delete;

  curl_off_t size() const { return size_; }
  void seek(curl_off_t offset) { offset_ = offset; }

  // The count of bytes read, 0 at the end, none on failure.
  std::optional<std::size_t> read(char* buffer, std::size_t capacity) {
    const auto wanted = static_cast<std::size_t>(std::clamp<curl_off_t>(size_ - offset_, 0, capacity));
    if (wanted == 0) return 0;
    if (!fd_.isOpen()) {
      std::memcpy(buffer, bytes_.data() + offset_, wanted);
      offset_ += static_cast<curl_off_t>(wanted);
      return wanted;
    }
    ssize_t count = -1;
    do {
      count = ::pread(fd_.get(), buffer, wanted, offset_);
    } while (count < 0 && errno == EINTR);
    if (count < 0) return std::nullopt;
    offset_ += count;
    return static_cast<std::size_t>(count);
  }

private:
  std::string_view bytes_;
  FileDescriptor fd_;
  curl_off_t size_ = 0;
  curl_off_t offset_ = 0;
};

void setDefaultContentType(HTTPHeaders& headers, const std::optional<std::string>& contentType) {
  if (contentType && !headers.value("Content-Type")) headers.set("Content-Type", *contentType);
}

// What goes out as the body, with the Content-Type each kind calls for.
// A multipart form is written to a private file in the temporary folder,
// removed when this goes.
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
    source_.emplace(file.path);
  }
  void prepare(const HTTPBody::Multipart& multipart, HTTPHeaders& headers) {
    multipartFile_.emplace(std::filesystem::temp_directory_path() / ("velmora-upload-" + randomUUID()));
    multipart.form.write(multipartFile_->path());
    headers.set("Content-Type", multipart.form.contentType());
    source_.emplace(multipartFile_->path());
  }

  std::string encodedForm_;
  std::optional<TemporaryFile> multipartFile_;
  std::optional<UploadSource> source_;
};

HTTPHeaders withUserAgent(HTTPHeaders headers) {
  if (!headers.value("User-Agent")) headers.set("User-Agent", HTTP::userAgent);
  return headers;
}

struct TransferLimits {
  std::chrono::nanoseconds idle;
  std::chrono::nanoseconds total;
};

// One exchange over one easy handle. The callbacks run on the calling
// thread inside curl_easy_perform; only the received-byte count is read
// from elsewhere.
class Transfer {
public:
  Transfer(const HTTPRequest& request, const HTTPHeaders& headers, UploadSource* upload,
           TransferLimits limits, std::stop_token stop)
      : handle_(curl_easy_init(), &curl_easy_cleanup), upload_(upload), idleLimit_(limits.idle),
        stop_(std::move(stop)) {
    if (!handle_) throw TransportError(URLErrorCode::unknown);
    configure(request.url, limits);
    setMethod(request.method);
    setHeaders(headers, request.url);
  }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  void receiveInto(std::string& body) { bodySink_ = &body; }
  void receiveInto(int fd) { fileSink_ = fd; }
  const std::atomic<std::int64_t>& bytesReceived() const { return received_; }

  // The final status and headers; the body went to the sink.
  HTTPResponse perform() {
    if (stop_.stop_requested()) throw CancellationError();
    lastActivity_ = Clock::now();
    const CURLcode code = curl_easy_perform(handle_.get());
    if (code != CURLE_OK) fail(code);
    long status = 0;
    curl_easy_getinfo(handle_.get(), CURLINFO_RESPONSE_CODE, &status);
    return HTTPResponse{static_cast<int>(status), std::move(responseHeaders_), {}};
  }

private:
  template <typename Value> void option(CURLoption name, Value value) {
    curl_easy_setopt(handle_.get(), name, value);
  }

  void configure(const std::string& url, TransferLimits limits) {
    option(CURLOPT_URL, url.c_str());
    option(CURLOPT_NOSIGNAL, 1L);
    option(CURLOPT_PROTOCOLS_STR, "http,https");
    option(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    option(CURLOPT_FOLLOWLOCATION, 1L);
    option(CURLOPT_MAXREDIRS, maxRedirects);
    // Bodies stay byte for byte as sent: later steps check their digests.
    option(CURLOPT_HTTP_CONTENT_DECODING, 0L);
    // The path goes out as signed: "." and ".." pieces are an object's name.
    option(CURLOPT_PATH_AS_IS, 1L);
    option(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    option(CURLOPT_CONNECTTIMEOUT_MS, wholeMillisecondsAtLeastOne(limits.idle));
    option(CURLOPT_TIMEOUT_MS, wholeMillisecondsAtLeastOne(limits.total));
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

  void setHeaders(const HTTPHeaders& headers, const std::string& url) {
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
    option(CURLOPT_HTTPHEADER, headerList_.get());
  }

  void appendHeader(const std::string& line) {
    curl_slist* list = curl_slist_append(headerList_.get(), line.c_str());
    if (!list) throw TransportError(URLErrorCode::unknown);
    headerList_.release();
    headerList_.reset(list);
  }

  [[noreturn]] void fail(CURLcode code) {
    if (cancelled_ || stop_.stop_requested()) throw CancellationError();
    if (idleExpired_) throw TransportError(URLErrorCode::timedOut);
    if (sinkError_ != 0) throw FileSystemError("write", sinkError_);
    if (uploadFailed_) throw transportErrorFor(CURLE_READ_ERROR);
    if (answeredWithoutHTTP(code)) throw TransportError::notHTTPResponse();
    long systemError = 0;
    curl_easy_getinfo(handle_.get(), CURLINFO_OS_ERRNO, &systemError);
    throw transportErrorFor(code, systemError);
  }

  // curl refuses a reply without a status line as HTTP/0.9, a protocol it
  // was not allowed; that it happened after connecting tells it apart from
  // a URL whose scheme is not http or https.
  bool answeredWithoutHTTP(CURLcode code) const {
    if (code != CURLE_UNSUPPORTED_PROTOCOL) return false;
    long status = 0;
    const char* address = nullptr;
    curl_easy_getinfo(handle_.get(), CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(handle_.get(), CURLINFO_PRIMARY_IP, &address);
    return status == 0 && address && *address;
  }

  void takeHeaderLine(std::string_view line) {
    // Each response of a redirect chain, and each interim 1xx, starts anew.
    if (line.starts_with("HTTP/")) {
      responseHeaders_ = HTTPHeaders();
      return;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return;
    const std::string name(trimmedOptionalWhitespace(line.substr(0, colon)));
    std::string value(trimmedOptionalWhitespace(line.substr(colon + 1)));
    // Repeated headers are joined into one, as HTTP allows.
    if (auto earlier = responseHeaders_.value(name)) value = *earlier + ", " + value;
    responseHeaders_.set(name, std::move(value));
  }

  bool storeBody(const char* data, std::size_t size) {
    if (bodySink_) {
      bodySink_->append(data, size);
    } else {
      for (std::size_t done = 0; done < size;) {
        const ssize_t written = ::write(fileSink_, data + done, size - done);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) {
          sinkError_ = errno;
          return false;
        }
        done += static_cast<std::size_t>(written);
      }
    }
    received_.fetch_add(static_cast<std::int64_t>(size));
    return true;
  }

  // Called at least about once a second, also while nothing arrives: the
  // place to notice a stop request and an idle transfer.
  int checkProgress(curl_off_t downloaded, curl_off_t uploaded) {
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
    static_cast<Transfer*>(self)->takeHeaderLine(std::string_view(data, size * count));
    return size * count;
  }
  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self) {
    return static_cast<Transfer*>(self)->storeBody(data, size * count) ? size * count : 0;
  }
  static std::size_t onRead(char* buffer, std::size_t size, std::size_t count, void* self) {
    auto& transfer = *static_cast<Transfer*>(self);
    if (!transfer.upload_) return 0;
    const auto read = transfer.upload_->read(buffer, size * count);
    if (read) return *read;
    transfer.uploadFailed_ = true;
    return CURL_READFUNC_ABORT;
  }
  static int onSeek(void* self, curl_off_t offset, int origin) {
    auto& transfer = *static_cast<Transfer*>(self);
    if (origin != SEEK_SET || !transfer.upload_) return CURL_SEEKFUNC_CANTSEEK;
    transfer.upload_->seek(offset);
    return CURL_SEEKFUNC_OK;
  }
  static int onProgress(void* self, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
    return static_cast<Transfer*>(self)->checkProgress(downloaded, uploaded);
  }

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle_;
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList_{nullptr, &curl_slist_free_all};
  UploadSource* upload_;
  std::chrono::nanoseconds idleLimit_;
  std::stop_token stop_;
  Clock::time_point lastActivity_;
  curl_off_t lastCount_ = 0;
  bool cancelled_ = false;
  bool idleExpired_ = false;
  bool uploadFailed_ = false;
  int sinkError_ = 0;
  std::string* bodySink_ = nullptr;
  int fileSink_ = -1;
  HTTPHeaders responseHeaders_;
  std::atomic<std::int64_t> received_{0};
};

// The file a download is received into: beside its destination, so that
// placing it is one rename on one file system, and removed unless placed.
class DownloadFile {
public:
  explicit DownloadFile(const std::filesystem::path& destination)
      : destination_(destination), file_(Atomic::temporaryPath(destination)),
        fd_(::open(file_.path().c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, Atomic::defaultMode)) {
    if (!fd_.isOpen()) throw FileSystemError("create", errno);
  }
  DownloadFile(const DownloadFile&) = delete;
  DownloadFile& operator=(const DownloadFile&) = delete;

  int descriptor() const { return fd_.get(); }

  // Renames over the destination, so that the old file stays until the new
  // one is complete and on disk.
  void place() {
    if (::fsync(fd_.get()) != 0) throw FileSystemError("fsync", errno);
    fd_.reset();
    if (::rename(file_.path().c_str(), destination_.c_str()) != 0) throw FileSystemError("rename", errno);
  }

  // The body of a failed request (an error text); empty when it cannot be read.
  std::string readBack() const {
    std::string bytes;
    std::array<char, 65536> buffer{};
    for (off_t offset = 0;;) {
      const ssize_t count = ::pread(fd_.get(), buffer.data(), buffer.size(), offset);
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) return {};
      if (count == 0) return bytes;
      bytes.append(buffer.data(), static_cast<std::size_t>(count));
      offset += count;
    }
  }

private:
  std::filesystem::path destination_;
  TemporaryFile file_;
  FileDescriptor fd_;
};

// Reports the received-byte count every half second on its own thread,
// once more when stopped, and is stopped and joined when it goes.
class ProgressTicker {
public:
  ProgressTicker(const Transport::Progress& progress, const std::atomic<std::int64_t>& received)
      : thread_([&progress, &received](std::stop_token stop) {
          std::mutex mutex;
          std::condition_variable_any wake;
          std::unique_lock lock(mutex);
          while (!stop.stop_requested()) {
            wake.wait_for(lock, stop, progressInterval, [] { return false; });
            progress(received.load());
          }
        }) {}

private:
  std::jthread thread_;
};

} // namespace

CurlTransport::CurlTransport(std::chrono::nanoseconds requestTimeout,
                             std::chrono::nanoseconds resourceTimeout)
    : requestTimeout_(requestTimeout), resourceTimeout_(resourceTimeout) {
  initialiseCurl();
}

std::shared_ptr<CurlTransport> CurlTransport::api() { return std::make_shared<CurlTransport>(60s, 60s); }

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
  HTTPHeaders headers = withUserAgent(request.headers);
  OutgoingBody body(request.body, headers);
  Transfer transfer(request, headers, body.source(), {idleLimit(request), resourceTimeout_}, std::move(stop));
  std::string received;
  transfer.receiveInto(received);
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
  const HTTPHeaders headers = withUserAgent(request.headers);
  DownloadFile file(destination);
  Transfer transfer(request, headers, nullptr, {idleLimit(request), resourceTimeout_}, std::move(stop));
  transfer.receiveInto(file.descriptor());
  HTTPResponse response;
  {
    std::optional<ProgressTicker> ticker;
    if (progress) ticker.emplace(progress, transfer.bytesReceived());
    response = transfer.perform();
  }
  if (response.isSuccess()) {
    file.place();
  } else {
    response.body = file.readBack();
  }
  return response;
}

} // namespace velmora

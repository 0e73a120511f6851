#include "core/plaud/CallbackServer.h"

#include "core/foundation/CancellationError.h"
#include "core/foundation/FileSystemError.h"
#include "core/foundation/Unicode.h"
#include "core/plaud/Auth.h"
#include "core/plaud/MonotonicClock.h"
#include "core/plaud/PlaudError.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <system_error>
#include <utility>
#include <vector>

namespace velmora {

namespace {

constexpr std::chrono::seconds twoMinutes{120};
// How long the server pauses when it cannot take a connection for want of
// descriptors or memory; the connection stays queued meanwhile.
constexpr std::chrono::milliseconds acceptBackOff{100};
// At most this many user-perceived characters of a redirect's value reach a
// failure's text.
constexpr std::size_t excerptLimit = 100;

std::string systemText(int code) { return std::system_category().message(code); }

// A one-shot timer, readable once it has fired. It runs on the clock that
// keeps counting while the computer sleeps, so a suspended login still ends.
class BootTimer {
public:
  BootTimer() : fd_(::timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK)) {
    if (!fd_.isOpen()) throw FileSystemError("timerfd_create", errno);
  }
  void arm(std::chrono::nanoseconds delay) {
    // A zero value would disarm the timer; the smallest delay fires at once.
    const auto nanoseconds = std::max<std::int64_t>(delay.count(), 1);
    itimerspec spec{};
    spec.it_value.tv_sec = static_cast<time_t>(nanoseconds / 1'000'000'000);
    spec.it_value.tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000);
    if (::timerfd_settime(fd_.get(), 0, &spec, nullptr) != 0) throw FileSystemError("timerfd_settime", errno);
  }
  int fd() const { return fd_.get(); }

private:
  FileDescriptor fd_;
};

// The socket of one listener. Address reuse is on only to let a new login
// bind while the previous one's closed connections linger in TIME_WAIT; Linux
// still refuses the port while any other socket listens on it.
int listenOn(int fd, const sockaddr* address, socklen_t length) {
  const int yes = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0) return errno;
  if (::bind(fd, address, length) != 0) return errno;
  if (::listen(fd, SOMAXCONN) != 0) return errno;
  return 0;
}

int makeSocket(int family) {
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) throw FileSystemError("socket", errno);
  return fd;
}

std::uint16_t boundPort(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

PlaudError listenFailure(int code, std::uint16_t port) {
  if (code == EADDRINUSE) {
    const auto number = std::to_string(port);
    return PlaudError::login(
        "port " + number + " is in use; find the process with `lsof -nP -iTCP:" + number + " -sTCP:LISTEN`");
  }
  return PlaudError::io("cannot listen for the login callback: " + systemText(code));
}

// The IPv6 listener on ::1, or none when the machine cannot have one.
FileDescriptor listenOnIPv6(std::uint16_t port) {
  FileDescriptor fd(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.isOpen()) return fd;
  const int yes = 1;
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(port);
  address.sin6_addr = in6addr_loopback;
  if (::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes) != 0 ||
      listenOn(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return FileDescriptor();
  return fd;
}

std::string reasonPhrase(int status) {
  switch (status) {
  case 200:
    return "OK";
  case 400:
    return "Bad Request";
  default:
    return "Not Found";
  }
}

// The page of every answer. The message is always one of the fixed texts
// below, never anything taken from the request.
std::string responseBytes(int status, std::string_view message) {
  std::string body = "<!doctype html><html><head><meta charset=\"utf-8\"><title>velmora</title></head>"
                     "<body style=\"font-family:system-ui;margin:3em\"><p>";
  body += message;
  body += "</p></body></html>";
  return "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) +
         "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

// Sends the answer and closes the connection. What the browser sent beyond
// the part that was read is drained first, so that closing does not reset the
// connection before the page has arrived.
void respond(FileDescriptor& connection, int status, std::string_view message) {
  const auto bytes = responseBytes(status, message);
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t count = ::send(connection.get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    sent += static_cast<std::size_t>(count);
  }
  ::shutdown(connection.get(), SHUT_WR);
  char sink[CallbackServer::chunkLimit];
  std::size_t drained = 0;
  while (drained < CallbackServer::requestLimit) {
    const ssize_t count = ::recv(connection.get(), sink, sizeof sink, MSG_DONTWAIT);
    if (count <= 0) break;
    drained += static_cast<std::size_t>(count);
  }
  connection.reset();
}

std::vector<std::string_view> requestLineWords(std::string_view text) {
  const auto lineEnd = text.find('\n');
  const auto line = text.substr(0, lineEnd);
  std::vector<std::string_view> words;
  std::size_t position = 0;
  while (position < line.size()) {
    const auto start = line.find_first_not_of(" \t\r", position);
    if (start == std::string_view::npos) break;
    const auto end = std::min(line.find_first_of(" \t\r", start), line.size());
    words.push_back(line.substr(start, end - start));
    position = end;
  }
  return words;
}

// Failures of accept that pass once other descriptors or memory are freed.
bool isShortOfResources(int code) {
  return code == EMFILE || code == ENFILE || code == ENOBUFS || code == ENOMEM;
}

// Controls, invisible formatting and line or paragraph separators: what
// could break or disguise the line a text is shown on.
bool breaksTheLine(char32_t scalar) {
  return Unicode::isControl(scalar) || Unicode::isFormat(scalar) || scalar == U'\u2028' ||
         scalar == U'\u2029';
}

bool hasLineBreakers(std::string_view text) {
  const auto scalars = Unicode::scalars(text);
  return std::any_of(scalars.begin(), scalars.end(), breaksTheLine);
}

// A value of the redirect as a failure may show it: each run of characters
// that could break the line becomes one space, and a long value is cut, "…"
// marking the cut.
std::string excerpt(std::string_view value) {
  std::u32string kept;
  for (const char32_t scalar : Unicode::scalars(value)) {
    if (!breaksTheLine(scalar))
      kept.push_back(scalar);
    else if (kept.empty() || kept.back() != U' ')
      kept.push_back(U' ');
  }
  const auto clusters = Unicode::graphemeClusters(Unicode::trimmingWhitespace(Unicode::toUtf8(kept)));
  std::string text;
  for (std::size_t index = 0; index < std::min(clusters.size(), excerptLimit); ++index)
    text += clusters[index];
  if (clusters.size() > excerptLimit) text += "…";
  return text;
}

int makeEventFd() {
  const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) throw FileSystemError("eventfd", errno);
  return fd;
}

int hexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

} // namespace

// The two ends of every wait: the caller's stop request and the overall
// time-out. Each blocking step polls its own descriptors together with these.
class CallbackServer::Wait {
public:
  Wait(std::chrono::nanoseconds timeout, std::stop_token stop)
      : cancelled_(makeEventFd()), timeoutMessage_(std::string("timed out waiting for the browser") +
                                                   (timeout == twoMinutes ? " (2 minutes)" : "")),
        stopCallback_(stop, std::function<void()>([fd = cancelled_.get()] {
                        const std::uint64_t one = 1;
                        [[maybe_unused]] auto written = ::write(fd, &one, sizeof one);
                      })) {
    deadline_.arm(timeout);
  }

  // Blocks until one of `fds` is readable and returns its index, or none once
  // `limit` has passed. Throws CancellationError or the time-out's
  // PlaudError when those come first. Opens no descriptor.
  std::optional<std::size_t> untilReadable(const std::vector<int>& fds,
                                           std::optional<std::chrono::nanoseconds> limit = std::nullopt) {
    const auto clock = MonotonicClock::boot();
    const auto until = limit ? std::optional(clock.now() + *limit) : std::nullopt;
    std::vector<pollfd> polled{{cancelled_.get(), POLLIN, 0}, {deadline_.fd(), POLLIN, 0}};
    for (const int fd : fds) polled.push_back({fd, POLLIN, 0});
    while (true) {
      int milliseconds = -1;
      if (until) {
        const auto left = *until - clock.now();
        if (left <= std::chrono::nanoseconds::zero()) return std::nullopt;
        milliseconds = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
      }
      const int ready = ::poll(polled.data(), polled.size(), milliseconds);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) throw FileSystemError("poll", errno);
      if (polled[0].revents != 0) throw CancellationError();
      if (polled[1].revents != 0) throw PlaudError::login(timeoutMessage_);
      for (std::size_t index = 2; index < polled.size(); ++index)
        if (polled[index].revents != 0) return index - 2;
    }
  }

private:
  FileDescriptor cancelled_;
  BootTimer deadline_;
  std::string timeoutMessage_;
  std::stop_callback<std::function<void()>> stopCallback_;
};

std::unique_ptr<CallbackServer> CallbackServer::bind(std::uint16_t port,
                                                     std::chrono::milliseconds readTimeout) {
  FileDescriptor v4(makeSocket(AF_INET));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (const int code = listenOn(v4.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address))
    throw listenFailure(code, port);

  const std::uint16_t actualPort = boundPort(v4.get());
  const std::uint16_t chosen = actualPort != 0 ? actualPort : port;
  FileDescriptor v6 = listenOnIPv6(chosen);
  return std::unique_ptr<CallbackServer>(
      new CallbackServer(std::move(v4), std::move(v6), chosen, readTimeout));
}

CallbackServer::~CallbackServer() { close(); }

void CallbackServer::close() {
  v4_.reset();
  v6_.reset();
}

std::string CallbackServer::waitForCode(const std::string& expectedState, std::chrono::nanoseconds timeout,
                                        std::stop_token stop) {
  Wait wait(timeout, std::move(stop));
  std::vector<int> listeners;
  for (const auto* fd : {&v4_, &v6_})
    if (fd->isOpen()) listeners.push_back(fd->get());
  while (true) {
    const int listener = listeners[*wait.untilReadable(listeners)];
    const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
      // The connection stays queued and the listener readable: without a
      // pause this would spin until descriptors are freed.
      if (isShortOfResources(errno)) wait.untilReadable({}, acceptBackOff);
      continue; // or it was gone before it was taken
    }
    if (auto code = handle(connection, expectedState, wait)) return *code;
  }
}

std::optional<std::string> CallbackServer::receiveRequest(int connection, Wait& wait) {
  std::string bytes;
  while (bytes.find("\r\n\r\n") == std::string::npos && bytes.size() < requestLimit) {
    if (!wait.untilReadable({connection}, readTimeout_)) return std::nullopt;
    char chunk[chunkLimit];
    const ssize_t count = ::recv(connection, chunk, sizeof chunk, MSG_DONTWAIT);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (count < 0) return std::nullopt;
    if (count == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(count));
  }
  return bytes;
}

std::optional<std::string> CallbackServer::handle(int fd, const std::string& expectedState, Wait& wait) {
  FileDescriptor connection(fd);
  std::optional<std::string> bytes;
  try {
    bytes = receiveRequest(fd, wait);
  } catch (const FileSystemError&) {
    return std::nullopt; // this connection cannot be served; the next may be
  }
  if (!bytes) return std::nullopt; // stalled or failed: closed without an answer

  const auto text = Unicode::repairUtf8(*bytes);
  const auto words = requestLineWords(text);
  const std::string_view method = words.size() > 0 ? words[0] : std::string_view();
  const std::string_view target = words.size() > 1 ? words[1] : std::string_view();
  const auto questionMark = target.find('?');
  const auto path = target.substr(0, questionMark);
  const auto query =
      questionMark == std::string_view::npos ? std::string_view() : target.substr(questionMark + 1);

  if (method != "GET" || path != Auth::callbackPath) {
    respond(connection, 404, "Not found");
    return std::nullopt;
  }

  const auto form = parseForm(query);
  const auto field = [&](const std::string& name) -> std::optional<std::string> {
    const auto found = form.find(name);
    return found == form.end() ? std::nullopt : std::optional(found->second);
  };
  if (const auto error = field("error")) {
    respond(connection, 400, "Login was not completed. You can close this tab.");
    throw PlaudError::login(Unicode::trimmingWhitespace("authorization denied: " + excerpt(*error) + " " +
                                                        excerpt(field("error_description").value_or(""))));
  }
  // The expected state is ours and free of control characters, so a state
  // carrying any never matches.
  if (field("state") != expectedState) {
    respond(connection, 400, "Login failed: state mismatch. You can close this tab.");
    throw PlaudError::login("state mismatch in callback; login rejected");
  }
  const auto code = field("code");
  if (!code || code->empty()) {
    respond(connection, 400, "Login failed: no code. You can close this tab.");
    throw PlaudError::login("callback without code");
  }
  if (hasLineBreakers(*code)) {
    respond(connection, 400, "Login failed: invalid code. You can close this tab.");
    throw PlaudError::login("callback with an invalid code");
  }
  respond(connection, 200, "velmora is logged in. You can close this tab.");
  return code;
}

std::map<std::string, std::string> parseForm(std::string_view query) {
  std::map<std::string, std::string> fields;
  std::size_t position = 0;
  while (position <= query.size()) {
    const auto end = std::min(query.find('&', position), query.size());
    const auto piece = query.substr(position, end - position);
    position = end + 1;
    if (piece.empty()) continue;
    const auto equals = piece.find('=');
    const auto name = piece.substr(0, equals);
    const auto value = equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1);
    fields.insert_or_assign(percentDecode(name), percentDecode(value));
  }
  return fields;
}

std::string percentDecode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t index = 0; index < text.size(); ++index) {
    const char c = text[index];
    if (c == '%' && index + 2 < text.size() && hexValue(static_cast<unsigned char>(text[index + 1])) >= 0 &&
        hexValue(static_cast<unsigned char>(text[index + 2])) >= 0) {
      bytes.push_back(static_cast<char>(hexValue(static_cast<unsigned char>(text[index + 1])) * 16 +
                                        hexValue(static_cast<unsigned char>(text[index + 2]))));
      index += 2;
    } else {
      bytes.push_back(c == '+' ? ' ' : c);
    }
  }
  return Unicode::repairUtf8(bytes);
}

} // namespace velmora

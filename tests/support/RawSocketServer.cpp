/*
 * Serves loopback connections one after another on a background thread, storing each request and
 * sending the fixed reply. The constructor listens before it starts the thread, so clients can
 * connect as soon as it returns. The destructor sets stopping_, joins the thread and only then
 * closes the listener that serve() polls.
 */
#include "support/RawSocketServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace velmora::test {

namespace {

constexpr std::string_view headEnd = "\r\n\r\n";

// Searches a lower-cased copy, as header names may come in any case; without the header the body
// counts as empty.
std::size_t contentLength(std::string_view head) {
  std::string lower(head);
  std::ranges::transform(lower, lower.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const auto at = lower.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  // 17 is the length of the text searched for, line break included; stoul skips the blank after
  // the colon.
  return std::stoul(lower.substr(at + 17));
}

} // namespace

std::string_view rawRequestBody(std::string_view request) {
  const auto at = request.find(headEnd);
  return at == std::string_view::npos ? std::string_view() : request.substr(at + headEnd.size());
}

RawSocketServer::RawSocketServer(std::string reply) : reply_(std::move(reply)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, so the kernel picks a free one, which getsockname then reports.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 8) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("cannot listen on a loopback port");
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

RawSocketServer::~RawSocketServer() {
  stopping_ = true;
  thread_.join();
  ::close(listener_);
}

std::string RawSocketServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<std::string> RawSocketServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void RawSocketServer::serve() {
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    // The 20 ms limit lets the loop look at stopping_ again when nobody connects.
    if (::poll(&waiting, 1, 20) <= 0) continue;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    answer(connection);
    ::close(connection);
  }
}

void RawSocketServer::answer(int connection) {
  std::string request;
  char buffer[65536];
  for (;;) {
    const auto head = request.find(headEnd);
    // A head of 100 bytes announcing a body of 20 is complete at 100 + 4 + 20 = 124 bytes.
    if (head != std::string::npos &&
        request.size() >= head + headEnd.size() + contentLength(std::string_view(request).substr(0, head)))
      break;
    const ssize_t count = ::recv(connection, buffer, sizeof buffer, 0);
    // When the client closes early or reading fails, what came so far is still recorded and
    // answered.
    if (count <= 0) break;
    request.append(buffer, static_cast<std::size_t>(count));
  }
  {
    // Recorded before the reply goes out, so a client that has its answer finds its request in
    // requests().
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  ::send(connection, reply_.data(), reply_.size(), MSG_NOSIGNAL);
}

} // namespace velmora::test

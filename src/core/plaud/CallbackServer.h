#pragma once

#include "core/foundation/FileDescriptor.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

namespace velmora {

// The small HTTP/1.1 server on the loopback interface that waits for the
// browser's redirect of one login. It listens on 127.0.0.1 and, where the
// machine has it, on ::1; it answers every request with a short fixed page
// and hands the login the code, or the reason the login failed.
class CallbackServer {
public:
  static constexpr std::chrono::seconds defaultReadTimeout{10};
  // A request is read until its head ends or this many bytes have arrived.
  static constexpr std::size_t requestLimit = 16'384;
  static constexpr std::size_t chunkLimit = 1'024;

  // Port 0 lets the system choose. Throws PlaudError when the port is taken
  // or listening fails, FileSystemError when no socket can be made.
  static std::unique_ptr<CallbackServer> bind(std::uint16_t port,
                                              std::chrono::milliseconds readTimeout = defaultReadTimeout);
  ~CallbackServer();
  CallbackServer(const CallbackServer&) = delete;
  CallbackServer& operator=(const CallbackServer&) = delete;

  std::uint16_t port() const { return port_; }
  bool listensOnIPv6() const { return v6_.isOpen(); }

  // Handles connections one at a time until a redirect brings the code or
  // ends the login. Throws PlaudError (a refused redirect, the time-out) or
  // CancellationError when `stop` is requested.
  std::string waitForCode(const std::string& expectedState, std::chrono::nanoseconds timeout,
                          std::stop_token stop = {});

  // Stops listening; the port is free again afterwards.
  void close();

private:
  class Wait;
  CallbackServer(FileDescriptor v4, FileDescriptor v6, std::uint16_t port,
                 std::chrono::milliseconds readTimeout)
      : v4_(std::move(v4)), v6_(std::move(v6)), port_(port), readTimeout_(readTimeout) {}

  std::optional<std::string> handle(int connection, const std::string& expectedState, Wait& wait);
  std::optional<std::string> receiveRequest(int connection, Wait& wait);

  FileDescriptor v4_;
  FileDescriptor v6_;
  std::uint16_t port_;
  std::chrono::milliseconds readTimeout_;
};

// Reads a query: pieces joined by "&", each "name=value" or a bare name with
// an empty value; both percent-decoded; a later name replaces an earlier one.
std::map<std::string, std::string> parseForm(std::string_view query);
// "%" with two hex digits gives that byte, "+" a space; the result is UTF-8
// with invalid sequences replaced by U+FFFD.
std::string percentDecode(std::string_view text);

} // namespace velmora

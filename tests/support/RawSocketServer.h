#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace velmora::test {

// A TCP server on 127.0.0.1 that speaks no HTTP of its own: for each
// connection it reads one request (head and Content-Length body), keeps its
// bytes, writes `reply` as it stands and closes. For replies no HTTP server
// would send, and for requests compared byte for byte.
class RawSocketServer {
public:
  explicit RawSocketServer(std::string reply);
  ~RawSocketServer();
  RawSocketServer(const RawSocketServer&) = delete;
  RawSocketServer& operator=(const RawSocketServer&) = delete;

  std::string url(std::string_view path = "/") const;
  // The raw requests received so far.
  std::vector<std::string> requests() const;

private:
  void serve();
  void answer(int connection);

  std::string reply_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// The body of a raw request: what follows the empty line after the head.
std::string_view rawRequestBody(std::string_view request);

} // namespace velmora::test

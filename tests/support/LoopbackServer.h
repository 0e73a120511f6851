#pragma once

#include <httplib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace velmora::test {

// A cpp-httplib server on 127.0.0.1 on a free port, answering on a
// background thread from construction until it goes. Handlers are
// registered in `setup`, before the first request can arrive. Given a
// certificate and its key (PEM files), it serves https.
class LoopbackServer {
public:
  using Setup = std::function<void(httplib::Server&)>;

  explicit LoopbackServer(const Setup& setup);
  LoopbackServer(const Setup& setup, const std::filesystem::path& certificate,
                 const std::filesystem::path& key);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" (https when it serves TLS) followed by `path`.
  std::string url(std::string_view path = "") const;

private:
  void start(const Setup& setup);

  std::unique_ptr<httplib::Server> server_;
  std::string scheme_;
  int port_ = 0;
  std::thread thread_;
};

} // namespace velmora::test

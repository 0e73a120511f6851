#include "support/LoopbackServer.h"

#include <chrono>
#include <stdexcept>

namespace velmora::test {

LoopbackServer::LoopbackServer(const Setup& setup)
    : server_(std::make_unique<httplib::Server>()), scheme_("http") {
  start(setup);
}

LoopbackServer::LoopbackServer(const Setup& setup, const std::filesystem::path& certificate,
                               const std::filesystem::path& key)
    : server_(std::make_unique<httplib::SSLServer>(certificate.c_str(), key.c_str())), scheme_("https") {
  if (!server_->is_valid()) throw std::runtime_error("cannot serve TLS with " + certificate.string());
  start(setup);
}

void LoopbackServer::start(const Setup& setup) {
  // A connection a client keeps open holds the server's stop for as long as
  // it may idle; a second bounds that wait.
  server_->set_keep_alive_timeout(1);
  setup(*server_);
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only takes effect once the server runs, so wait for that.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackServer::~LoopbackServer() {
  server_->stop();
  thread_.join();
}

std::string LoopbackServer::url(std::string_view path) const {
  return scheme_ + "://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

} // namespace velmora::test

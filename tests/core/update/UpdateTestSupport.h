/*
 * Provides a fixed "now", manifest text and a loopback HTTP server for the update tests. The
 * server's handler runs beside the test, so what the two share is guarded by mutex_, and changed_
 * signals both the arrival of a request and its release. To change something while a request is
 * under way, a test calls hold(), starts the request, calls waitForRequests(), makes the change
 * and then calls release().
 */
#pragma once

#include "core/foundation/Timestamp.h"
#include "core/foundation/Url.h"
#include "core/http/CurlTransport.h"
#include "support/LoopbackServer.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velmora::test {

// In Unix seconds; this is 2025-06-15T15:06:40Z.
inline const Timestamp referenceNow = Timestamp::fromParts(1'750'000'000, 0);

// A "latest.json" as the update server publishes it, its image on 127.0.0.1.
inline std::string manifestJSON(const std::string& version, const std::string& minimumSystem = "2.31") {
  // Doubled braces are literal braces to fmt. The version goes in twice, as the member and inside
  // the file name of the URL, and the digest merely has the 64 characters of a SHA-256 in hex.
  return fmt::format(
      R"({{"version": "{}", "minimum_system": "{}", "url": "https://127.0.0.1/velmora-{}.tar.gz",)"
      R"( "size": 52428800, "sha256": "{}"}})",
      version, minimumSystem, version, std::string(64, 'a'));
}

// The update server on 127.0.0.1: answers GET /latest.json with what the test
// set, counts the requests, and can hold an answer back until released.
class FakeUpdateServer {
public:
  FakeUpdateServer()
      : server_([this](httplib::Server& server) {
          server.Get("/latest.json", [this](const httplib::Request& request, httplib::Response& response) {
            answer(request, response);
          });
        }) {}
  // Lets a held request go before the members are destroyed; otherwise its handler would sit out
  // the 20-second wait.
  ~FakeUpdateServer() { release(); }

  Url base() const { return *Url::parse(server_.url()); }

  void answer(int status, std::string body) {
    std::lock_guard lock(mutex_);
    status_ = status;
    body_ = std::move(body);
  }
  void publish(const std::string& version, const std::string& minimumSystem = "2.31") {
    answer(200, manifestJSON(version, minimumSystem));
  }

  // Requests from now on wait in the server until release().
  void hold() {
    std::lock_guard lock(mutex_);
    holding_ = true;
  }
  void release() {
    std::lock_guard lock(mutex_);
    holding_ = false;
    changed_.notify_all();
  }
  // Waits until `count` requests have arrived.
  bool waitForRequests(int count) {
    // False means that 20 seconds passed first. The count runs from construction, so a second wait
    // has to ask for the total, not for the number of new requests.
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return requests_ >= count; });
  }

  int requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::vector<httplib::Headers> headers() const {
    std::lock_guard lock(mutex_);
    return headers_;
  }

private:
  void answer(const httplib::Request& request, httplib::Response& response) {
    std::unique_lock lock(mutex_);
    // Counted and announced before the wait below, so that waitForRequests() can return while the
    // answer is still held back.
    ++requests_;
    headers_.push_back(request.headers);
    changed_.notify_all();
    // Waiting gives up the mutex, which lets the test publish, read the counts and release in the
    // meantime. After 20 seconds the answer goes out even without a release, so a forgotten one
    // cannot hang the run.
    changed_.wait_for(lock, std::chrono::seconds(20), [this] { return !holding_; });
    // Read after the wait: a held request gets what is published at its release, not what was set
    // when it arrived.
    response.status = status_;
    response.set_content(body_, "application/json");
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int status_ = 404;
  std::string body_;
  bool holding_ = false;
  int requests_ = 0;
  std::vector<httplib::Headers> headers_;
  // Last on purpose: the handler uses the members above, so they have to exist before the server
  // does and outlast it.
  LoopbackServer server_;
};

inline std::shared_ptr<Transport> quickTransport() {
  using namespace std::chrono_literals;
  return std::make_shared<CurlTransport>(10s, 30s);
}

} // namespace velmora::test

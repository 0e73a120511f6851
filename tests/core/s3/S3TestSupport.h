#pragma once

#include "core/foundation/RandomUUID.h"
#include "core/http/CurlTransport.h"
#include "core/s3/S3Client.h"
#include "core/s3/S3Error.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velmora::test {

// Where a real S3-compatible server listens, as the test script exports it:
// the Ceph RADOS Gateway, or moto_server for the conditional writes the
// gateway gets wrong. Absent when the script did not start that server.
struct S3Server {
  std::string endpoint;
  std::string region;
  std::string bucket;
  std::string accessKey;
  std::string secretKey;

  static std::optional<S3Server> gateway() {
    const auto endpoint = variable("VELMORA_TEST_S3_ENDPOINT");
    if (!endpoint) return std::nullopt;
    return S3Server{*endpoint, variable("VELMORA_TEST_S3_REGION").value_or("us-east-1"),
                    variable("VELMORA_TEST_S3_BUCKET").value_or(""),
                    variable("VELMORA_TEST_S3_ACCESS_KEY").value_or(""),
                    variable("VELMORA_TEST_S3_SECRET_KEY").value_or("")};
  }

  // The gateway with a key of the same user that may read but not write.
  static std::optional<S3Server> gatewayReadOnly() {
    auto server = gateway();
    const auto accessKey = variable("VELMORA_TEST_S3_READONLY_ACCESS_KEY");
    const auto secretKey = variable("VELMORA_TEST_S3_READONLY_SECRET_KEY");
    if (!server || !accessKey || !secretKey) return std::nullopt;
    server->accessKey = *accessKey;
    server->secretKey = *secretKey;
    return server;
  }

  // moto takes any key and any signature.
  static std::optional<S3Server> moto() {
    const auto endpoint = variable("VELMORA_TEST_MOTO_ENDPOINT");
    if (!endpoint) return std::nullopt;
    return S3Server{*endpoint, "us-east-1", variable("VELMORA_TEST_S3_BUCKET").value_or("velmora-test"),
                    "motoaccess", "motosecret"};
  }

  S3Client client(WallClock clock = WallClock::system(),
                  S3Client::Multipart multipart = S3Client::Multipart::standard,
                  std::optional<std::string> secret = std::nullopt,
                  std::shared_ptr<Transport> transport = CurlTransport::storage()) const {
    return S3Client(endpoint, region, bucket, S3Credentials(accessKey, secret.value_or(secretKey)),
                    std::move(transport), std::move(clock), RetryPolicy::immediate, Sleeper::none(),
                    multipart);
  }

private:
  static std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
  }
};

// What the storage saw of a request.
struct Seen {
  std::string method;
  std::string target;
  httplib::Headers headers;
  std::string body;

  std::string header(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? std::string("(none)") : found->second;
  }
};

// A storage on 127.0.0.1 whose every answer the test writes: `respond`
// gets each request with the number of requests seen before it.
class FakeStorage {
public:
  using Respond = std::function<void(const Seen&, std::size_t index, httplib::Response&)>;

  explicit FakeStorage(Respond respond)
      : respond_(std::move(respond)), server_([this](httplib::Server& server) {
          const auto handle = [this](const httplib::Request& request, httplib::Response& response) {
            Seen seen{request.method, request.target, request.headers, request.body};
            std::size_t index = 0;
            {
              std::lock_guard lock(mutex_);
              index = seen_.size();
              seen_.push_back(seen);
            }
            respond_(seen, index, response);
          };
          server.Get(".*", handle);
          server.Put(".*", handle);
          server.Post(".*", handle);
          server.Delete(".*", handle);
        }) {}

  std::string endpoint() const { return server_.url(); }
  // This storage as the server of the bucket "notes"; it takes any key.
  S3Server server() const { return {endpoint(), "us-east-1", "notes", "access", "secret"}; }
  std::vector<Seen> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  // Method and target of each request, in order.
  std::vector<std::string> requests() const {
    std::vector<std::string> lines;
    for (const auto& request : seen()) lines.push_back(request.method + " " + request.target);
    return lines;
  }

private:
  Respond respond_;
  mutable std::mutex mutex_;
  std::vector<Seen> seen_;
  LoopbackServer server_;
};

// The S3Error that `body` throws; a test failure when it throws none.
template <typename Body> S3Error s3ErrorOf(Body&& body) {
  try {
    body();
  } catch (const S3Error& error) {
    return error;
  }
  ADD_FAILURE() << "no S3Error";
  return S3Error::invalidEndpoint();
}

// A test against a real server, skipped with a message when the test script
// did not start it. Each test writes under a folder of its own, so that runs
// and tests never meet.
class S3ServerTest : public ::testing::Test {
protected:
  void useServer(std::optional<S3Server> server, std::string_view absence) {
    server_ = std::move(server);
    if (!server_) GTEST_SKIP() << absence;
    auto id = randomUUID();
    std::ranges::transform(id, id.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    prefix_ = "test-" + id + "/";
  }

  std::string key(std::string_view name) const { return prefix_ + std::string(name); }

  std::optional<S3Server> server_;
  std::string prefix_;
  // A folder of the test's own.
  TempDir temporary_;
  TempDir files_;
};

} // namespace velmora::test

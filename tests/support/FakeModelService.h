#pragma once

#include "support/LoopbackServer.h"
#include "support/ReceivedRequest.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::test {

// A language-model provider's API on 127.0.0.1: it answers each method and
// path with the answers scripted for it, refuses requests that lack the
// provider's credential header, and records every request.
class FakeModelService {
public:
  using Fields = std::vector<std::pair<std::string, std::string>>;

  struct Answer {
    int status = 200;
    std::string body = {};
    Fields headers = {};
  };

  using Received = ReceivedRequest;

  FakeModelService();
  ~FakeModelService();
  FakeModelService(const FakeModelService&) = delete;
  FakeModelService& operator=(const FakeModelService&) = delete;

  // "http://127.0.0.1:<port>".
  std::string base() const;

  // The requests to `method` and `path` get these answers in turn; the last
  // one keeps being given. A path without answers gets 404.
  void script(const std::string& method, const std::string& path, std::vector<Answer> answers);
  // Every request but those to `except` must carry `name` with `value`;
  // one that does not gets `refusal`.
  void requireCredential(std::string name, std::string value, Answer refusal,
                         std::optional<std::string> except = std::nullopt);

  std::vector<Received> requests() const;

private:
  struct Credential {
    std::string name;
    std::string value;
    Answer refusal;
    std::optional<std::string> except;
  };

  void handle(const httplib::Request& request, httplib::Response& response);
  Answer answerFor(const Received& received);

  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::vector<Answer>> scripts_;
  std::optional<Credential> credential_;
  std::vector<Received> received_;
  std::unique_ptr<LoopbackServer> server_;
};

} // namespace velmora::test

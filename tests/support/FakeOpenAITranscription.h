#pragma once

#include "support/LoopbackServer.h"
#include "support/MultipartReading.h"

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::test {

// An OpenAI-style transcription endpoint (POST /v1/audio/transcriptions) on
// 127.0.0.1. It checks the bearer key as the service does, records every
// upload with its parts in order, and answers with the canned answers queued,
// then with the transcript set.
class FakeOpenAITranscription {
public:
  using Fields = std::vector<std::pair<std::string, std::string>>;

  struct Upload {
    std::string path;
    httplib::Headers headers;
    std::vector<ReceivedPart> parts;
    // The Content-Length matches the body our client writes for these parts.
    bool framedExactly = false;

    std::optional<std::string> header(const std::string& name) const;
    // The parts after the file, as (name, value), in order.
    Fields fields() const;
  };

  struct Answer {
    int status = 200;
    std::string body = {};
    Fields headers = {};
  };

  // A "verbose_json" answer of two words by two speakers.
  static constexpr const char* defaultTranscript =
      R"({"text":"Hello there.","language":"english","duration":2.5,"words":[)"
      R"({"word":"Hello","start":0.1,"end":0.6,"speaker":0},{"word":"there","start":0.8,"end":1.4,"speaker":1}]})";

  explicit FakeOpenAITranscription(std::string key = "sk-test-key-0123");
  ~FakeOpenAITranscription();
  FakeOpenAITranscription(const FakeOpenAITranscription&) = delete;
  FakeOpenAITranscription& operator=(const FakeOpenAITranscription&) = delete;

  std::string base() const;
  const std::string& key() const { return key_; }

  // Answers the next upload with `answer`, ahead of those queued later.
  void queue(Answer answer);
  // The 200 answer once the queue is empty; it carries "x-request-id" "req_<n>".
  void setTranscript(std::string body);
  std::vector<Upload> uploads() const;

private:
  void upload(const httplib::Request& request, const httplib::ContentReader& read,
              httplib::Response& response);

  const std::string key_;
  mutable std::mutex mutex_;
  std::deque<Answer> queued_;
  std::string transcript_ = defaultTranscript;
  std::vector<Upload> uploads_;
  std::unique_ptr<LoopbackServer> server_;
};

} // namespace velmora::test

#pragma once

#include "support/LoopbackServer.h"
#include "support/ReceivedRequest.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace velmora::test {

// The ElevenLabs speech-to-text service on 127.0.0.1, as far as the client
// meets it: uploads (whose multipart body must be exactly the expected one,
// byte for byte), transcript deletion, the subscription and the usage
// statistics. It checks the "xi-api-key" header as the service does and
// records every request.
class FakeElevenLabs {
public:
  using Fields = std::vector<std::pair<std::string, std::string>>;

  using Received = ReceivedRequest;

  // A canned answer that replaces the service's own.
  struct Answer {
    int status = 200;
    std::string body = {};
    Fields headers = {};
  };

  // What an upload must carry: the file part, then the fields in order.
  struct ExpectedUpload {
    std::string audio;
    std::string filename = "audio.ogg";
    std::string contentType = "audio/ogg";
    Fields fields;
  };

  // The fields of an upload made with the default transcription settings.
  static Fields defaultFields();

  static constexpr const char* defaultSubscription =
      R"({"tier":"creator","status":"active","character_count":1000,"character_limit":101000,)"
      R"("next_character_count_reset_unix":1774958400})";

  explicit FakeElevenLabs(std::string key = "xi-test-key-0123");
  ~FakeElevenLabs();
  FakeElevenLabs(const FakeElevenLabs&) = delete;
  FakeElevenLabs& operator=(const FakeElevenLabs&) = delete;

  std::string base() const;
  const std::string& key() const { return key_; }

  // Uploads are refused with 400 and the code "unexpected_body" until one is set.
  void expectUpload(ExpectedUpload upload);
  // The answer to an upload that matched; its transcription ID, when given,
  // becomes a transcript stored at the service.
  void setTranscript(std::string body, std::optional<std::string> transcriptionID = std::nullopt);
  void setSubscription(std::string body);
  // The answer to a usage read for the metric; without one the usage is empty.
  void setUsage(const std::string& metric, std::string body);
  void storeTranscript(std::string id);
  std::set<std::string> storedTranscripts() const;

  // The next `count` requests of `method` to `path` (without query) get `answer`.
  void script(const std::string& method, const std::string& path, Answer answer, int count = 1);

  std::vector<Received> requests() const;
  std::vector<Received> requests(const std::string& method, const std::string& path) const;

  // The multipart body an upload with this boundary must have.
  static std::string multipartBody(const ExpectedUpload& upload, const std::string& boundary);

private:
  struct Script {
    std::string method;
    std::string path;
    Answer answer;
    int remaining;
  };

  void setup(httplib::Server& server);
  Received record(const httplib::Request& request, std::string body);
  bool answerScripted(const Received& request, httplib::Response& response);
  bool authorized(const Received& request, httplib::Response& response) const;
  void transcribe(const Received& request, httplib::Response& response);
  void deleteTranscript(const std::string& id, httplib::Response& response);
  void usage(const Received& request, httplib::Response& response);

  const std::string key_;
  mutable std::mutex mutex_;
  std::optional<ExpectedUpload> expected_;
  std::string transcript_ = R"({"language_code":"en","text":"","words":[]})";
  std::optional<std::string> transcriptionID_;
  std::string subscription_ = defaultSubscription;
  std::map<std::string, std::string> usage_;
  std::set<std::string> stored_;
  std::vector<Script> scripted_;
  std::vector<Received> received_;
  int requestCounter_ = 0;
  std::unique_ptr<LoopbackServer> server_;
};

} // namespace velmora::test

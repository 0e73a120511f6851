#pragma once

#include "support/LoopbackServer.h"
#include "support/ReceivedRequest.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::test {

// The Plaud cloud on 127.0.0.1, as far as the client and the login meet it:
// the authorization page, the token, refresh and revoke endpoints, the
// current user, the paged file list, recording details and pre-signed audio
// links. It checks what a real service checks (client credentials, PKCE,
// bearer tokens, rotating refresh tokens) and records every request.
class FakePlaudService {
public:
  using Fields = std::vector<std::pair<std::string, std::string>>;

  using Received = ReceivedRequest;

  // A canned answer that replaces the service's own.
  struct Answer {
    int status = 200;
    std::string body;
    Fields headers;
  };

  struct Recording {
    std::string id;
    std::string name = "Meeting";
    std::string startAt = "2024-05-01T10:00:00Z";
    std::uint64_t duration = 60'000;
    std::optional<std::string> serialNumber = std::nullopt;
    // Shown in the recording's detail only.
    std::optional<std::string> presignedURL = std::nullopt;
  };

  struct Audio {
    std::string bytes;
    // ETag, Content-Type, Content-Encoding, ...; Content-Length is always the body's.
    Fields headers;
  };

  FakePlaudService();
  ~FakePlaudService();
  FakePlaudService(const FakePlaudService&) = delete;
  FakePlaudService& operator=(const FakePlaudService&) = delete;

  std::string apiBase() const;
  std::string authURL() const;
  std::string audioLink(const std::string& name) const;

  // The client identifier the token endpoint accepts (default "test-client").
  void setClientID(std::string clientID);
  // The body of the current-user answer.
  void setUserBody(std::string json);
  // As if the user had logged in: these tokens are valid now.
  void startSession(std::string accessToken, std::string refreshToken);
  // The authorization page sends the browser back with this error once, as
  // when the user cancels there.
  void denyNextAuthorization(std::string error, std::string description);
  // Hands out these tokens at the next code exchange or refresh; without a
  // queued pair it makes "access-<n>" and "refresh-<n>", n counting from 1.
  // Each issue ends the previous session. `tokenType` absent leaves the key out.
  void queueTokens(std::string accessToken, std::string refreshToken,
                   std::optional<std::string> tokenType = "bearer");
  std::string accessToken() const;
  std::string refreshToken() const;
  // Each token answer waits this long first.
  void setTokenDelay(std::chrono::milliseconds delay);

  // The cloud's recordings: the file list pages through them as asked and
  // each detail is looked up among them. Both need the session's access token.
  void setRecordings(std::vector<Recording> recordings);
  // Served at audioLink(name) without any token.
  void setAudio(const std::string& name, Audio audio);

  // The next `count` requests of `method` to `path` (without query) get `answer`.
  void script(const std::string& method, const std::string& path, Answer answer, int count = 1);

  std::vector<Received> requests() const;
  std::vector<Received> requests(const std::string& method, const std::string& path) const;

private:
  struct Issued {
    std::string challenge;
    std::string redirectURI;
  };
  struct QueuedTokens {
    std::string accessToken;
    std::string refreshToken;
    std::optional<std::string> tokenType;
  };
  struct Script {
    std::string method;
    std::string path;
    Answer answer;
    int remaining;
  };

  void setup(httplib::Server& server);
  httplib::Server::Handler handler(httplib::Server::Handler own);
  bool answerScripted(const httplib::Request& request, httplib::Response& response);
  void record(const httplib::Request& request);
  bool authorized(const httplib::Request& request, httplib::Response& response);
  void authorize(const httplib::Request& request, httplib::Response& response);
  void exchangeCode(const httplib::Request& request, httplib::Response& response);
  void refreshTokens(const httplib::Request& request, httplib::Response& response);
  void issueTokens(httplib::Response& response);
  void listFiles(const httplib::Request& request, httplib::Response& response);
  void detail(const std::string& id, httplib::Response& response);

  mutable std::mutex mutex_;
  std::string clientID_ = "test-client";
  std::string userBody_ = R"({"id":"user-1","nickname":"Ada"})";
  std::string accessToken_;
  std::string refreshToken_;
  std::vector<QueuedTokens> queuedTokens_;
  int tokenCounter_ = 0;
  std::chrono::milliseconds tokenDelay_{0};
  std::map<std::string, Issued> codes_;
  std::optional<std::pair<std::string, std::string>> denial_;
  int codeCounter_ = 0;
  std::vector<Recording> recordings_;
  std::map<std::string, Audio> audio_;
  std::vector<Script> scripted_;
  std::vector<Received> received_;
  int requestCounter_ = 0;
  std::unique_ptr<LoopbackServer> server_;
};

// The fields of a form or query text, in order, percent-decoded.
FakePlaudService::Fields decodeForm(const std::string& text);

} // namespace velmora::test

#pragma once

#include "support/LoopbackServer.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velmora::test {

// The model hub on 127.0.0.1, as the speech-model download meets it: tree
// listings of a repository or a folder of it ("/api/models/<repo>/tree/main
// [/<folder>]?recursive=true"), and files ("/<repo>/resolve/main/<path>").
// Every request is recorded.
class FakeModelHub {
public:
  struct File {
    std::string content;
    // Listed with an "lfs" object that carries the content's SHA-256, as the
    // hub lists large files.
    bool lfs = false;
    // Served in place of `content`: the hub lists one thing and sends another.
    std::optional<std::string> served = std::nullopt;
    // Listed, but answered with 404.
    bool gone = false;
    // Half of it is sent at once, the rest only after `resume()`.
    bool pausesHalfway = false;
  };
  // Repository ("owner/name") to path in it to file.
  using Repos = std::map<std::string, std::map<std::string, File>>;

  explicit FakeModelHub(Repos repos);
  // Lets every paused transfer finish, so that the server can stop.
  ~FakeModelHub();
  FakeModelHub(const FakeModelHub&) = delete;
  FakeModelHub& operator=(const FakeModelHub&) = delete;

  std::string base() const { return server_.url(); }

  // Listings of `repo` are answered with this status and body from now on.
  void answerListings(const std::string& repo, int status, std::string body);
  void setFile(const std::string& repo, const std::string& path, File file);
  // Lets paused transfers go on.
  void resume();
  // Blocks until a transfer has paused halfway; false after 20 seconds.
  bool waitUntilPaused();

  // "/<repo>/resolve/main/<path>" of every file asked for, in order.
  std::vector<std::string> fileRequests() const;
  // Path and query of every listing asked for, in order.
  std::vector<std::string> listingRequests() const;

private:
  void serveListing(const std::string& repo, const std::string& folder, httplib::Response& response);
  void serveFile(const std::string& repo, const std::string& path, httplib::Response& response);
  void pauseUntilResumed();

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Repos repos_;
  std::map<std::string, std::pair<int, std::string>> listingAnswers_;
  std::vector<std::string> fileRequests_;
  std::vector<std::string> listingRequests_;
  bool paused_ = false;
  bool resumed_ = false;
  // Last, so that it stops before the state it serves goes.
  LoopbackServer server_;
};

// The repositories of a small model "tiny" that the download can fetch:
// its whisper.cpp file, the diarizer's two models, the voice-activity model,
// and files it must leave.
FakeModelHub::Repos smallModelRepos();

} // namespace velmora::test

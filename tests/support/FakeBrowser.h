#pragma once

#include "core/plaud/UrlOpener.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velmora::test {

// Plays the user's browser during a login: it fetches the authorization
// address on its own thread, as a browser would after being opened, and
// follows the service's redirect to the loopback callback. With `follows`
// off it only records the address, like a browser that never opened.
class FakeBrowser : public UrlOpener {
public:
  struct Page {
    int status = 0;
    std::string body;
  };

  explicit FakeBrowser(bool follows = true) : follows_(follows) {}
  ~FakeBrowser() override;

  void open(const std::string& url) override;

  std::vector<std::string> openedURLs() const;
  // The callback page the browser ended on; waits for the visit to finish.
  // None when it never reached the callback.
  std::optional<Page> callbackPage();

private:
  void visit(std::string url);

  const bool follows_;
  mutable std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  std::vector<std::string> opened_;
  std::optional<Page> page_;
  std::thread thread_;
};

} // namespace velmora::test

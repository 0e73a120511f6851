/*
 * Imitates a browser in a login: the first opened address is fetched on a separate thread, a 302
 * answer is followed once, and the final page is kept for callbackPage. One mutex guards the state
 * shared by the caller and that thread.
 */
#include "support/FakeBrowser.h"

#include "core/foundation/Url.h"

#include <httplib.h>

namespace velmora::test {

namespace {

// A client for the scheme, host and port of an address, and the rest of it.
std::pair<std::string, std::string> splitOrigin(const std::string& url) {
  const auto parsed = Url::parse(url);
  if (!parsed || !parsed->host()) return {};
  auto origin = *parsed->scheme() + "://" + *parsed->host();
  if (parsed->port()) origin += ":" + std::to_string(*parsed->port());
  auto target = parsed->path().empty() ? std::string("/") : parsed->path();
  if (parsed->query()) target += "?" + *parsed->query();
  return {origin, target};
}

std::optional<httplib::Result> fetch(const std::string& url) {
  const auto [origin, target] = splitOrigin(url);
  if (origin.empty()) return std::nullopt;
  httplib::Client client(origin);
  client.set_connection_timeout(5);
  client.set_read_timeout(5);
  // The browser sends the address exactly as the page gave it.
  client.set_url_encode(false);
  return client.Get(target);
}

} // namespace

FakeBrowser::~FakeBrowser() {
  // The thread uses this object's members, so it must end before they are destroyed.
  if (thread_.joinable()) thread_.join();
}

void FakeBrowser::open(const std::string& url) {
  std::lock_guard lock(mutex_);
  opened_.push_back(url);
  // Only the first address is visited; later ones are just recorded.
  if (follows_ && !thread_.joinable()) thread_ = std::thread([this, url] { visit(url); });
}

void FakeBrowser::visit(std::string url) {
  std::optional<Page> page;
  // Fetched without the lock, so openedURLs stays usable meanwhile.
  auto authorization = fetch(url);
  if (authorization && *authorization && (*authorization)->status == 302) {
    auto callback = fetch((*authorization)->get_header_value("Location"));
    if (callback && *callback) page = Page{(*callback)->status, (*callback)->body};
  }
  std::lock_guard lock(mutex_);
  page_ = std::move(page);
  finished_ = true;
  done_.notify_all();
}

std::vector<std::string> FakeBrowser::openedURLs() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

std::optional<FakeBrowser::Page> FakeBrowser::callbackPage() {
  std::unique_lock lock(mutex_);
  // No visit was started, so waiting would never end.
  if (!thread_.joinable()) return std::nullopt;
  done_.wait(lock, [&] { return finished_; });
  return page_;
}

} // namespace velmora::test

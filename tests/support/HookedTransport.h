#pragma once

#include "core/http/Transport.h"

#include <functional>
#include <memory>

namespace velmora::test {

// The real transport, with a hook that runs before or after each exchange:
// it lets a test act at an exact point of a client's exchanges, such as
// cancelling a job or changing a file.
class HookedTransport final : public Transport {
public:
  HookedTransport(std::shared_ptr<Transport> inner, std::function<void()> before, std::function<void()> after)
      : inner_(std::move(inner)), before_(std::move(before)), after_(std::move(after)) {}

  HTTPResponse send(const HTTPRequest& request, std::stop_token stop) override {
    if (before_) before_();
    auto response = inner_->send(request, stop);
    if (after_) after_();
    return response;
  }
  HTTPResponse download(const HTTPRequest& request, const std::filesystem::path& destination,
                        std::stop_token stop) override {
    return inner_->download(request, destination, stop);
  }

private:
  std::shared_ptr<Transport> inner_;
  std::function<void()> before_;
  std::function<void()> after_;
};

} // namespace velmora::test

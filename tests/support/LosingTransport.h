#pragma once

#include "core/http/Transport.h"
#include "core/http/TransportError.h"

#include <functional>
#include <memory>
#include <mutex>

namespace velmora::test {

// The real transport over a network that loses answers: every exchange is
// carried out, but where `loses` says so for its request the caller hears
// only that the connection broke, by default in a way no client tries
// again. The service then holds a change its client never learnt of.
class LosingTransport final : public Transport {
public:
  using Loses = std::function<bool(const HTTPRequest&)>;

  LosingTransport(std::shared_ptr<Transport> inner, Loses loses,
                  TransportError::Kind failure = TransportError::Kind::other)
      : inner_(std::move(inner)), loses_(std::move(loses)), failure_(failure) {}

  HTTPResponse send(const HTTPRequest& request, std::stop_token stop) override {
    auto response = inner_->send(request, std::move(stop));
    loseIfSaid(request);
    return response;
  }
  HTTPResponse download(const HTTPRequest& request, const std::filesystem::path& destination,
                        const Progress& progress, std::stop_token stop) override {
    auto response = inner_->download(request, destination, progress, std::move(stop));
    loseIfSaid(request);
    return response;
  }
  HTTPResponse download(const HTTPRequest& request, const std::filesystem::path& destination,
                        std::stop_token stop) override {
    return download(request, destination, Progress(), std::move(stop));
  }

private:
  // Clients send from several threads; `loses` is asked by one at a time.
  void loseIfSaid(const HTTPRequest& request) {
    std::lock_guard lock(mutex_);
    if (loses_(request)) throw TransportError(failure_, "connection reset");
  }

  std::shared_ptr<Transport> inner_;
  std::mutex mutex_;
  Loses loses_;
  TransportError::Kind failure_;
};

} // namespace velmora::test

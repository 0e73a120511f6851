#pragma once

#include <functional>
#include <memory>

namespace velmora {

// How a pass learns, between units of work, that it should stop early. It is
// polled, never signalled. Copies share one check, which must be safe to
// call from any thread.
class StopRequest {
public:
  using Check = std::function<bool()>;

  explicit StopRequest(Check check) : check_(std::make_shared<const Check>(std::move(check))) {}

  // Never asks for a stop.
  static StopRequest none() {
    return StopRequest([] { return false; });
  }

  bool isRequested() const { return (*check_)(); }

private:
  std::shared_ptr<const Check> check_;
};

} // namespace velmora

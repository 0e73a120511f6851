#pragma once

#include "core/foundation/PassProgress.h"

#include <functional>
#include <memory>

namespace velmora {

// How a pass says where it is. Copies share one sink, which must be safe to
// call from any thread; the reporter adds no queue, filter or lock.
class ProgressReporter {
public:
  using Sink = std::function<void(const PassProgress&)>;

  explicit ProgressReporter(Sink sink) : sink_(std::make_shared<const Sink>(std::move(sink))) {}

  // A reporter that drops every report.
  static ProgressReporter none() {
    return ProgressReporter([](const PassProgress&) {});
  }

  // Hands the report to the sink on the caller's thread.
  void operator()(const PassProgress& report) const { (*sink_)(report); }

private:
  std::shared_ptr<const Sink> sink_;
};

} // namespace velmora

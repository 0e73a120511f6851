#include "app/capture/PickObserver.h"

#include "core/foundation/Log.h"

namespace velmora {

void PickObserver::failed(long code) {
  Log::record().error("picker failed: {}", pub(code));
  respond(std::nullopt);
}

void PickObserver::respond(std::optional<CaptureFilter> filter) {
  filter_ = std::move(filter);
  if (!answer_) return;
  // The answer goes once; the callback may drop this observer.
  auto answer = std::move(answer_);
  answer_ = nullptr;
  answer(filter_);
}

} // namespace velmora

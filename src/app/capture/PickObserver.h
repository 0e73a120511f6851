#pragma once

#include "app/capture/CaptureFilter.h"

#include <functional>
#include <optional>

namespace velmora {

// Turns the picker's callbacks into one answer: the first callback answers
// the waiting pick; later ones only replace the stored choice.
class PickObserver {
public:
  using Answer = std::function<void(std::optional<CaptureFilter>)>;

  explicit PickObserver(Answer answer) : answer_(std::move(answer)) {}

  void picked(CaptureFilter filter) { respond(std::move(filter)); }
  void cancelled() { respond(std::nullopt); }
  // The picker could not be shown; `code` goes to the log.
  void failed(long code);

  const std::optional<CaptureFilter>& filter() const { return filter_; }

private:
  void respond(std::optional<CaptureFilter> filter);

  std::optional<CaptureFilter> filter_;
  Answer answer_;
};

} // namespace velmora

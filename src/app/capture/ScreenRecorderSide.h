#pragma once

#include "app/capture/CaptureFilter.h"
#include "app/capture/ScreenSide.h"

#include <optional>

namespace velmora {

// The recorder's screen side on this desktop: our own picker, then the
// screen recorder of what was picked.
class ScreenRecorderSide final : public ScreenSide {
public:
  void pick(RecordingMode mode, std::function<void(bool picked)> done) override;
  std::unique_ptr<Capture> make(const std::filesystem::path& videoPart, FreeBytes freeBytes) override;
  void releasePicker() override;

private:
  std::optional<CaptureFilter> picked_;
};

} // namespace velmora

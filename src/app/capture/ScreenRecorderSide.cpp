/*
 * Connects the screen side interface to the screen recorder. pick() keeps the user's choice,
 * make() builds a capture from it, and that capture passes its calls on to the recorder it owns. A
 * successful pick has to come before make(), which throws otherwise.
 */
#include "app/capture/ScreenRecorderSide.h"

#include "app/capture/CaptureError.h"
#include "app/capture/ContentPicker.h"
#include "app/capture/ScreenRecorder.h"

namespace velmora {

namespace {

// One recording's screen capture.
class ScreenCapture final : public ScreenSide::Capture {
public:
  ScreenCapture(CaptureFilter filter, const std::filesystem::path& videoPart, ScreenSide::FreeBytes freeBytes)
      : recorder_(std::move(filter), videoPart, std::move(freeBytes)) {}

  MovieAudio& movie() override { return recorder_.movie(); }
  void watch(std::function<void(const CaptureEvent&)> handler) override {
    events_ = recorder_.events().subscribe(std::move(handler));
  }
  void start() override { recorder_.start(); }
  std::optional<MovieWritten> end() override { return recorder_.end(); }

private:
  // Declared first, so that the subscription ends before the recorder does.
  ScreenRecorder recorder_;
  BufferedStream<CaptureEvent>::Subscription events_;
};

} // namespace

void ScreenRecorderSide::pick(RecordingMode mode, std::function<void(bool picked)> done) {
  // The callback writes to this object, so it must still exist when the pick is answered. A
  // cancelled pick also replaces an earlier choice, and make() then throws.
  ScreenRecorder::pick(mode, [this, done = std::move(done)](std::optional<CaptureFilter> filter) {
    picked_ = std::move(filter);
    done(picked_.has_value());
  });
}

std::unique_ptr<ScreenSide::Capture> ScreenRecorderSide::make(const std::filesystem::path& videoPart,
                                                              FreeBytes freeBytes) {
  if (!picked_) throw CaptureError::status("no screen or window picked", 0);
  // The choice is copied and not used up, so another capture can be made without a new pick.
  return std::make_unique<ScreenCapture>(*picked_, videoPart, std::move(freeBytes));
}

void ScreenRecorderSide::releasePicker() { ContentPicker::setActive(false); }

} // namespace velmora

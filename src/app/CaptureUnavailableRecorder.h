#pragma once

#include "app/AppRecorder.h"

#include <functional>
#include <string>

namespace velmora {

// The recorder of a build that cannot capture yet: it never records, but it
// still finishes at launch what an earlier run left unfinished, so that no
// recording is lost, and it says so when asked to start.
class CaptureUnavailableRecorder final : public AppRecorder {
public:
  // `coordinator` may be null (settings unreadable); `refused` shows the
  // reason a start was refused to the user.
  CaptureUnavailableRecorder(SyncCoordinator* coordinator, std::function<void(const std::string&)> refused);

  void recoverAtLaunch() override;
  bool isActive() const override { return false; }
  RecordingSession::State sessionState() const override { return RecordingSession::State::idle(); }
  std::optional<RecordingText> text() const override { return std::nullopt; }
  CapturePermissions permissions() const override { return permissions_; }
  void refreshPermissions() override;
  float level() const override { return 0; }
  bool isStarting() const override { return false; }
  std::optional<std::string> message() const override { return std::nullopt; }

  void start(RecordingMode mode, std::function<void()> done) override;
  void stop(RecordingEnd reason, std::function<void()> done) override;
  void pause() override {}
  void resume() override {}

  void setOnFinished(std::function<void(const JobReport&)> callback) override;
  void setOnActiveChanged(std::function<void()> callback) override;

private:
  SyncCoordinator* coordinator_;
  std::function<void(const std::string&)> refused_;
  std::function<void(const JobReport&)> onFinished_;
  CapturePermissions permissions_;
};

} // namespace velmora

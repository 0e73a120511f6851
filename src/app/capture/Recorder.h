#pragma once

#include "app/capture/ScreenSide.h"
#include "app/model/AppRecorder.h"
#include "core/foundation/Timestamp.h"
#include "core/record/ActiveRecording.h"

#include <QObject>
#include <QThreadPool>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

class AudioCapture;
class ChunkQueue;
class AudioPipeline;

// Records the application's own recordings, one at a time: the microphone
// mixed with the computer's sound into the recording's Ogg Opus file and,
// in a video mode, the screen or a window into a movie beside it. The
// coordinator begins each recording (folder and ID) and finishes it (stored
// or discarded); the recorder runs the capture in between and hands the
// coordinator's report to the application model.
//
// Everything here belongs to the main thread. The coordinator's calls run
// one at a time on a lane of the recorder's own; the audio of a recording
// flows through a consumer thread of its own into the pipeline.
class Recorder final : public QObject, public AppRecorder {
  Q_OBJECT

public:
  // `coordinator` may be null: then nothing starts and nothing is
  // recovered. `screen` may be null: then a video mode records its audio only.
  Recorder(SyncCoordinator* coordinator, WallClock clock, Notify notify,
           std::unique_ptr<ScreenSide> screen = nullptr, QObject* parent = nullptr);
  // Stops the capture of a recording still running without finishing it:
  // its part files are recovered at the next launch.
  ~Recorder() override;

  void recoverAtLaunch() override;
  bool isActive() const override { return session_.isActive(); }
  RecordingSession::State sessionState() const override { return session_.state(); }
  std::optional<RecordingText> text() const override { return text_; }
  CapturePermissions permissions() const override { return permissions_; }
  void refreshPermissions() override;
  float level() const override { return level_; }
  bool isStarting() const override { return isStarting_; }
  std::optional<std::string> message() const override { return message_; }

  void start(RecordingMode mode, std::function<void()> done) override;
  void stop(RecordingEnd reason, std::function<void()> done) override;
  void pause() override;
  void resume() override;

  void setOnFinished(std::function<void(const JobReport&)> callback) override;
  void setOnActiveChanged(std::function<void()> callback) override;

  const RecordingSession& session() const { return session_; }
  // The recorded time in whole seconds, paused stretches left out.
  std::chrono::seconds elapsed() const { return elapsed_; }

private:
  struct Active;
  // What the views were last told.
  struct Shown {
    RecordingSession::State state;
    std::optional<RecordingText> text;
    float level = 0;
    bool isStarting = false;
    std::optional<std::string> message;

    bool operator==(const Shown&) const = default;
  };

  // Starting.
  void begin(RecordingMode mode, bool picked, std::function<void()> done);
  void run(const ActiveRecording& recording, RecordingMode mode, bool picked, std::function<void()> done);
  void startScreen(ScreenSide::Capture& screen);
  void abandon(const ActiveRecording& recording, bool picked, const std::string& why,
               std::function<void()> done);
  void endStart(const std::function<void()>& done);

  // Stopping.
  void save(RecordingEnd end);
  void finishSaved(RecordingEnd end, std::optional<MovieWritten> movie);

  // The running capture.
  void attach(std::unique_ptr<AudioCapture> capture);
  static std::optional<CaptureEvent> consume(ChunkQueue& chunks, AudioPipeline& pipeline, double sampleRate,
                                             int microphoneBuffers);
  void endStretch();
  void rebuild();
  void captureAgain(bool announce);
  void watchDevices();
  void tick();
  void handle(const CaptureEvent& event);
  void endVideo(VideoEnd reason);

  void updateText();
  void setLevel(float level);
  // Tells the model when what it shows changed.
  void publish();

  // Runs `work` on the coordinator's lane, then `done` with its result on
  // the main thread.
  template <typename Work, typename Done> void onLane(Work work, Done done);
  template <typename Call> void onMain(Call call);

  SyncCoordinator* coordinator_;
  WallClock clock_;
  Notify notify_;
  std::unique_ptr<ScreenSide> screenSide_;
  std::function<void(const JobReport&)> onFinished_;
  std::function<void()> onActiveChanged_;

  RecordingSession session_;
  std::optional<RecordingText> text_;
  std::chrono::seconds elapsed_{0};
  float level_ = 0;
  bool isStarting_ = false;
  CapturePermissions permissions_;
  std::optional<std::string> message_;
  Shown shown_;

  std::unique_ptr<Active> active_;
  // The recording being saved, and who waits for the save.
  std::unique_ptr<Active> saving_;
  std::vector<std::function<void()>> stopWaiters_;

  // Last, so that it is waited for first.
  QThreadPool lane_;
};

} // namespace velmora

/*
 * Carries one recording from the request to start it to the coordinator's report. A start goes
 * through an optional pick and the coordinator's begin on the lane to run(), which builds the
 * encoder, the audio capture and the optional screen capture and joins them in active_. A stop
 * moves active_ to saving_, lets the consumer thread drain and finish the audio and end the movie,
 * then has the coordinator finish the recording on the lane. Results return to the main thread as
 * queued calls, where the session and the published state change.
 */
#include "app/capture/Recorder.h"

#include "app/capture/CaptureError.h"
#include "app/capture/RecorderActive.h"
#include "core/audio/AudioEncodeError.h"
#include "core/foundation/Log.h"
#include "core/jobs/SyncCoordinator.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <utility>

namespace velmora {

namespace {

// An exception_ptr can only be examined by throwing it again. `error` must not be null, which
// holds inside a catch block.
bool isNoTap(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const CaptureError& failure) {
    return failure.kind() == CaptureError::Kind::noTap;
  } catch (...) {
    return false;
  }
}

} // namespace

template <typename Work, typename Done> void Recorder::onLane(Work work, Done done) {
  lane_.start([this, work = std::move(work), done = std::move(done)]() mutable {
    // `work()` runs here, on the lane, while the capture list is built; only its result and `done`
    // travel to the main thread.
    onMain([done = std::move(done), result = work()]() mutable { done(std::move(result)); });
  });
}

Recorder::Recorder(SyncCoordinator* coordinator, WallClock clock, Notify notify,
                   std::unique_ptr<ScreenSide> screen, QObject* parent)
    : QObject(parent), coordinator_(coordinator), clock_(std::move(clock)), notify_(std::move(notify)),
      screenSide_(std::move(screen)) {
  lane_.setMaxThreadCount(1);
}

Recorder::~Recorder() {
  // The lane may still hand results to this recorder; wait for it first.
  lane_.waitForDone();
}

// Called off the main thread by the model's start routine.
void Recorder::recoverAtLaunch() {
  if (const auto removed = AudioCapture::removeLeftovers(); removed > 0)
    Log::record().notice("removed {} capture device(s) left by a crash", pub(removed));
  // Queued because this runs off the main thread, and placed before the null check so that
  // permissions are read without a coordinator too.
  QMetaObject::invokeMethod(this, &Recorder::refreshPermissions, Qt::QueuedConnection);
  if (!coordinator_) return;
  auto report = coordinator_->recoverRecordings();
  if (report.finished.empty()) return;
  onMain([this, report = std::move(report)] {
    if (onFinished_) onFinished_(report);
  });
}

// The sound server lets every client record without asking; a screen
// recorder on X11 asks nothing either.
void Recorder::refreshPermissions() { permissions_.read(PermissionState::allowed, screenSide_ != nullptr); }

void Recorder::start(RecordingMode mode, std::function<void()> done) {
  if (!coordinator_ || session_.state().phase != RecordingSession::State::Phase::idle || isStarting_)
    return done();
  // Keeps a second start out while the pick and the lane are pending, when the session is still
  // idle. The paths below clear it through endStart().
  isStarting_ = true;
  message_.reset();
  publish();

  refreshPermissions();
  if (permissions_.refusesStart()) {
    Log::record().notice("recording refused: the microphone is not allowed");
    return endStart(done);
  }
  if (!hasVideo(mode) || !screenSide_) return begin(mode, false, std::move(done));
  screenSide_->pick(mode, [this, mode, done = std::move(done)](bool picked) {
    if (!picked) return endStart(done);
    begin(mode, true, done);
  });
}

void Recorder::begin(RecordingMode mode, bool picked, std::function<void()> done) {
  onLane(
      [coordinator = coordinator_, mode] {
        const auto freeBytes = hasVideo(mode) ? coordinator->archiveFreeBytes() : std::nullopt;
        return coordinator->beginRecording(mode, freeBytes);
      },
      [this, mode, picked, done = std::move(done)](JobReport report) {
        if (report.recording) return run(*report.recording, mode, picked, done);
        if (picked) screenSide_->releasePicker();
        message_ = report.problem ? std::optional(report.problem->description()) : std::nullopt;
        endStart(done);
      });
}

void Recorder::run(const ActiveRecording& recording, RecordingMode mode, bool picked,
                   std::function<void()> done) {
  std::unique_ptr<OggOpusEncoder> encoder;
  try {
    encoder = std::make_unique<OggOpusEncoder>(recording.audioPart());
  } catch (const AudioEncodeError& error) {
    return abandon(recording, picked, error.description(), std::move(done));
  }
  std::unique_ptr<AudioCapture> capture;
  try {
    capture = std::make_unique<AudioCapture>();
  } catch (...) {
    const auto error = std::current_exception();
    // Only a missing tap says something about the permission; another failure leaves what is known
    // about it unchanged.
    if (isNoTap(error)) permissions_.tapAttempted(CaptureAttempt::refused);
    try {
      encoder->finish();
    } catch (const AudioEncodeError&) {
      // Nothing was recorded; the coordinator discards the recording.
    }
    return abandon(recording, picked, CaptureError::code(error), std::move(done));
  }
  permissions_.tapAttempted(CaptureAttempt::made);

  std::shared_ptr<ScreenSide::Capture> screen;
  if (picked) {
    try {
      screen = screenSide_->make(recording.videoPart(),
                                 [coordinator = coordinator_] { return coordinator->archiveFreeBytes(); });
    } catch (...) {
      screenSide_->releasePicker();
    }
  }
  // The pipeline gets a bare pointer to the movie. Active holds the screen capture that owns it
  // and waits for the consumer before releasing either.
  auto pipeline = std::make_shared<AudioPipeline>(std::move(encoder), screen ? &screen->movie() : nullptr);
  active_ = std::make_unique<Active>(recording, screen, std::move(pipeline));
  session_.start(mode, clock_.now());
  Log::record().info("{}: capturing ({}, {} Hz)", pub(recording.id), pub(rawValue(mode)),
                     pub(capture->sampleRate()));

  attach(std::move(capture));
  watchDevices();
  tick();
  // Reported only now because handle() drops events while active_ is null and asks the session for
  // its reaction. It covers both a failed make() and a video mode begun without a screen side; in
  // both the audio capture is already running.
  if (hasVideo(mode) && !screen) handle(CaptureEvent::of(CaptureEvent::Kind::movieFailed));
  if (screen) startScreen(*screen);
  endStart(done);
}

void Recorder::startScreen(ScreenSide::Capture& screen) {
  screen.watch([this](const CaptureEvent& event) { onMain([this, event] { handle(event); }); });
  try {
    screen.start();
    permissions_.screenStreamAttempted(CaptureAttempt::made);
  } catch (...) {
    handle(CaptureEvent::streamStopped(std::nullopt));
  }
}

void Recorder::abandon(const ActiveRecording& recording, bool picked, const std::string& why,
                       std::function<void()> done) {
  Log::record().error("{}: cannot capture ({})", pub(recording.id), pub(why));
  if (picked) screenSide_->releasePicker();
  message_ = std::string(RecordingText::captureFailed);
  onLane(
      [coordinator = coordinator_, recording] {
        // The coordinator has already begun this recording, so it must be told of its end even
        // though nothing was captured.
        return coordinator->finishRecording(recording, RecordingEnd::stop, VideoFinish::drop());
      },
      [this, done = std::move(done)](const JobReport&) { endStart(done); });
}

void Recorder::endStart(const std::function<void()>& done) {
  // Cleared before `done` runs, so that the callback finds the start over and may begin another.
  isStarting_ = false;
  publish();
  done();
}

void Recorder::stop(RecordingEnd reason, std::function<void()> done) {
  // A stop during a save joins its waiters, and its reason is ignored: the first one counts. With
  // nothing running, `done` is called at once.
  if (saving_) return stopWaiters_.push_back(std::move(done));
  if (!active_ || !session_.finish(reason, clock_.now())) return done();
  saving_ = std::move(active_);
  stopWaiters_.push_back(std::move(done));
  save(reason);
}

// Strictly in this order: nothing reaches the audio file after its finish,
// because the capture was stopped and its chunks drained before.
void Recorder::save(RecordingEnd end) {
  setLevel(0);
  updateText();
  auto& saving = *saving_;
  saving.tick.stop();
  saving.settle.stop();
  saving.watcher.reset();
  if (saving.capture) saving.capture->stop();
  saving.consumer.start(
      [this, end, id = saving.recording.id, pipeline = saving.pipeline, screen = saving.screen] {
        try {
          pipeline->finish();
        } catch (const AudioEncodeError& error) {
          Log::record().error("{}: audio not finished ({})", pub(id), pub(error.description()));
        }
        auto movie = screen ? screen->end() : std::nullopt;
        onMain([this, end, movie] { finishSaved(end, movie); });
      });
}

void Recorder::finishSaved(RecordingEnd end, std::optional<MovieWritten> movie) {
  const auto video = session_.videoFinish(movie);
  onLane([coordinator = coordinator_, recording = saving_->recording, end,
          video] { return coordinator->finishRecording(recording, end, video); },
         [this](const JobReport& report) {
           // Reset before the report goes out, so that the model's callback already sees an idle
           // session.
           session_.reset();
           updateText();
           if (onFinished_) onFinished_(report);
           saving_.reset();
           // The list is emptied before the calls, so a waiter that calls stop() again cannot
           // disturb the loop.
           for (auto& waiter : std::exchange(stopWaiters_, {})) waiter();
         });
}

void Recorder::setOnFinished(std::function<void(const JobReport&)> callback) {
  onFinished_ = std::move(callback);
}

void Recorder::setOnActiveChanged(std::function<void()> callback) { onActiveChanged_ = std::move(callback); }

void Recorder::updateText() {
  const auto now = clock_.now();
  text_ = RecordingText::of(session_, now);
  // The cast truncates: 59.9 recorded seconds count as 59.
  elapsed_ = std::chrono::duration_cast<std::chrono::seconds>(session_.elapsed(now));
  publish();
}

void Recorder::setLevel(float level) {
  level_ = level;
  publish();
}

void Recorder::publish() {
  Shown now{session_.state(), text_, level_, isStarting_, message_};
  if (now == shown_) return;
  // Stored before the callback, so that a publish() from inside it with nothing new compares equal
  // and ends there.
  shown_ = std::move(now);
  if (onActiveChanged_) onActiveChanged_();
}

} // namespace velmora

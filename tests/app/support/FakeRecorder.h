/*
 * Implements AppRecorder with no capture behind it: start, stop, pause and resume move one state
 * field through setState, which stores the new state and then calls the active-changed callback. A
 * start reaches recording and calls its callback before it returns. A stop passes through
 * finishing, queues its callback in held and reaches idle in finishStops. Tests read the counters
 * and vectors afterwards and set the public fields to choose what the getters answer.
 */
#pragma once

#include "app/model/AppRecorder.h"

#include <atomic>
#include <functional>
#include <utility>
#include <vector>

namespace velmora::test {

// Stands in for the recorder: counts recoveries, records starts and stops
// and holds the callbacks. A stop ends the session at once unless the test
// holds it back with `holdStops`, then `finishStops()` ends the held ones.
class FakeRecorder final : public AppRecorder {
public:
  void recoverAtLaunch() override {
    // Counted before the hook runs, so a test can see that the recovery has begun while the hook
    // is still busy.
    ++recoveries;
    if (recovery) recovery();
  }
  bool isActive() const override {
    return state.phase == RecordingSession::State::Phase::recording ||
           state.phase == RecordingSession::State::Phase::paused;
  }
  RecordingSession::State sessionState() const override { return state; }
  std::optional<RecordingText> text() const override { return shownText; }
  CapturePermissions permissions() const override { return granted; }
  void refreshPermissions() override { ++permissionReads; }
  float level() const override { return shownLevel; }
  bool isStarting() const override { return starting; }
  std::optional<std::string> message() const override { return failure; }

  void start(RecordingMode mode, std::function<void()> done) override {
    starts.push_back(mode);
    setState(RecordingSession::State::recording());
    done();
  }
  void stop(RecordingEnd reason, std::function<void()> done) override {
    stops.push_back(reason);
    // A stop while idle is still written to stops, but it completes at once: no state change, no
    // active-changed call and nothing queued.
    if (state.phase == RecordingSession::State::Phase::idle) return done();
    setState(RecordingSession::State::finishing(reason));
    // Queued before holdStops is looked at, because finishStops runs only what is in held. A
    // second stop during a held one finds the state finishing, not idle, so it queues as well and
    // both callbacks run together.
    held.push_back(std::move(done));
    if (!holdStops) finishStops();
  }

  void pause() override {
    ++pauses;
    // The call is counted in any state, but only a running recording becomes paused.
    if (state.phase == RecordingSession::State::Phase::recording) setState(RecordingSession::State::paused());
  }
  void resume() override {
    ++resumes;
    if (state.phase == RecordingSession::State::Phase::paused) setState(RecordingSession::State::recording());
  }

  void setOnFinished(std::function<void(const JobReport&)> callback) override {
    onFinished = std::move(callback);
  }
  void setOnActiveChanged(std::function<void()> callback) override { onActiveChanged = std::move(callback); }

  // Sets the session state and tells the model.
  void setState(RecordingSession::State next) {
    state = next;
    if (onActiveChanged) onActiveChanged();
  }
  void setActive(bool active) {
    setState(active ? RecordingSession::State::recording() : RecordingSession::State::idle());
  }
  void finishStops() {
    setState(RecordingSession::State::idle());
    // The list is emptied before the callbacks run, so one that starts and stops again adds to a
    // fresh held and not to the vector being walked. They run after the change to idle, so they
    // see an inactive recorder.
    auto waiting = std::exchange(held, {});
    for (auto& done : waiting) done();
  }

  // Atomic because recoverAtLaunch raises it off the main thread while the test may be reading it.
  std::atomic<int> recoveries = 0;
  // What the launch's recovery does besides being counted; runs off the main thread.
  std::function<void()> recovery;
  bool hadCoordinator = false;
  int permissionReads = 0;
  int pauses = 0;
  int resumes = 0;
  float shownLevel = 0;
  bool starting = false;
  std::optional<std::string> failure;
  RecordingSession::State state = RecordingSession::State::idle();
  std::optional<RecordingText> shownText;
  CapturePermissions granted{};
  bool holdStops = false;
  std::vector<RecordingMode> starts;
  std::vector<RecordingEnd> stops;
  std::vector<std::function<void()>> held;
  std::function<void(const JobReport&)> onFinished;
  std::function<void()> onActiveChanged;
};

} // namespace velmora::test

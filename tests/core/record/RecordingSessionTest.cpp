/*
 * Tests the rules of a recording session as a plain value: nothing is captured, and each time is
 * passed in as an offset from a fixed start. Small helpers bring a session into the state a test
 * needs, through the same calls a recorder would make. One group of tests covers the moves between
 * states and the counting of recorded time. Another feeds capture events to reaction, which
 * answers what to do but leaves the session alone. The rest covers keeping a movie, the names of
 * the modes and the limits on free disk space.
 */
#include "core/record/RecordingSession.h"
#include "core/record/VideoSpace.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using Kind = CaptureEvent::Kind;

// Only differences from this moment count, so the tests neither wait nor read the clock.
const Timestamp t0 = Timestamp::fromParts(1'700'000'000, 0);

RecordingSession recording(RecordingMode mode = RecordingMode::audioOnly) {
  RecordingSession session;
  session.start(mode, t0);
  return session;
}

// The pause comes ten seconds in, so such a session already has 10 s recorded.
RecordingSession paused(RecordingMode mode = RecordingMode::audioOnly) {
  auto session = recording(mode);
  session.pause(t0 + 10s);
  return session;
}

RecordingSession finishing(RecordingMode mode = RecordingMode::audioOnly) {
  auto session = recording(mode);
  session.finish(RecordingEnd::stop, t0 + 10s);
  return session;
}

// The session has to record the screen, since one with audio only refuses videoEnded and would
// come back unchanged.
RecordingSession withVideoEnded(VideoEnd reason) {
  auto session = recording(RecordingMode::screen);
  session.videoEnded(reason);
  return session;
}

struct NamedSession {
  std::string name;
  RecordingSession session;
};

// The names are also the keys of the table of allowed operations. A state added here needs an
// entry there, or at() throws. The list is built once and shared as const, so tests change copies.
const std::vector<NamedSession>& sessionsInEveryState() {
  static const std::vector<NamedSession> sessions{
      {"idle", RecordingSession()},
      {"recording audio", recording()},
      {"recording screen", recording(RecordingMode::screen)},
      {"paused audio", paused()},
      {"paused window", paused(RecordingMode::window)},
      {"finishing audio", finishing()},
      {"finishing screen", finishing(RecordingMode::screen)},
  };
  return sessions;
}

TEST(RecordingSessionTest, EachOperationIsAllowedOnlyInItsStatesAndARefusalChangesNothing) {
  using Operation = std::function<bool(RecordingSession&)>;
  const std::vector<std::pair<std::string, Operation>> operations{
      {"start", [](RecordingSession& s) { return s.start(RecordingMode::screen, t0 + 20s); }},
      {"pause", [](RecordingSession& s) { return s.pause(t0 + 20s); }},
      {"resume", [](RecordingSession& s) { return s.resume(t0 + 20s); }},
      {"finish", [](RecordingSession& s) { return s.finish(RecordingEnd::quit, t0 + 20s); }},
      {"videoEnded", [](RecordingSession& s) { return s.videoEnded(VideoEnd::sourceGone); }},
  };
  // Which operations each state allows.
  const std::map<std::string, std::set<std::string>> allowed{
      {"idle", {"start"}},
      {"recording audio", {"pause", "finish"}},
      {"recording screen", {"pause", "finish", "videoEnded"}},
      {"paused audio", {"resume", "finish"}},
      {"paused window", {"resume", "finish", "videoEnded"}},
      {"finishing audio", {}},
      {"finishing screen", {}},
  };
  for (const auto& [name, session] : sessionsInEveryState()) {
    for (const auto& [operationName, operation] : operations) {
      // Each operation gets its own copy, so that one which succeeds does not move the state on
      // for the next.
      auto changed = session;
      const bool expected = allowed.at(name).contains(operationName);
      EXPECT_EQ(operation(changed), expected) << operationName << " while " << name;
      if (!expected) {
        // Whole sessions are compared, so a refused call may alter neither the state nor the
        // recorded time nor the video.
        EXPECT_EQ(changed, session) << operationName << " while " << name;
      }
    }
  }
}

TEST(RecordingSessionTest, StartSetsModeVideoAndTheStretch) {
  const auto audio = recording();
  EXPECT_EQ(audio.state(), RecordingSession::State::recording());
  EXPECT_EQ(audio.mode(), RecordingMode::audioOnly);
  EXPECT_EQ(audio.video(), std::nullopt);
  EXPECT_EQ(audio.since(), t0);
  EXPECT_TRUE(audio.isActive());

  // A mode with video has it running from the start, whereas audio only has no video at all.
  const auto window = recording(RecordingMode::window);
  EXPECT_EQ(window.video(), RecordingSession::Video::running());

  auto again = finishing(RecordingMode::screen);
  EXPECT_EQ(again.state(), RecordingSession::State::finishing(RecordingEnd::stop));
  EXPECT_EQ(again.video(), RecordingSession::Video::running()) << "finish leaves the video as it was";
  // Finishing allows none of the five operations, so reset is what makes a new start possible
  // here. It must clear everything, including the 10 s already recorded.
  again.reset();
  EXPECT_EQ(again, RecordingSession());
  EXPECT_TRUE(again.start(RecordingMode::audioOnly, t0 + 1h));
  EXPECT_EQ(again.recorded(), 0ns);
}

TEST(RecordingSessionTest, RecordedTimeCountsStretchesButNeverPausesOrABackwardClock) {
  auto session = recording();
  EXPECT_EQ(session.elapsed(t0 + 5s), 5s);
  // Five seconds before the start would give minus 5 s, which is cut off at zero.
  EXPECT_EQ(session.elapsed(t0 - 5s), 0s) << "a clock before the stretch adds nothing";

  // A pause adds the current stretch to the recorded time and clears its start. From then on
  // elapsed returns the same sum, whatever time it is given.
  session.pause(t0 + 10s);
  EXPECT_EQ(session.recorded(), 10s);
  EXPECT_EQ(session.since(), std::nullopt);
  EXPECT_EQ(session.elapsed(t0 + 1h), 10s) << "paused time is not counted";

  session.resume(t0 + 60s);
  // The 10 s from before the pause and 5 s of the new stretch make 15 s.
  EXPECT_EQ(session.elapsed(t0 + 65s), 15s);
  // The stretch began at 60 s, so this pause at 50 s would take 10 s away. It counts as zero, and
  // the recorded time stays at 10 s.
  session.pause(t0 + 50s);
  EXPECT_EQ(session.recorded(), 10s) << "a pause before the stretch's start adds zero";

  session.finish(RecordingEnd::stop, t0 + 2h);
  EXPECT_EQ(session.recorded(), 10s) << "finish from paused keeps the time of the pause";
  EXPECT_EQ(session.elapsed(t0 + 3h), session.recorded());

  auto running = recording();
  // Finishing without a pause has to close the running stretch itself, or the 90 s would be lost.
  running.finish(RecordingEnd::sleep, t0 + 90s);
  EXPECT_EQ(running.recorded(), 90s);
  EXPECT_EQ(running.state(), RecordingSession::State::finishing(RecordingEnd::sleep));
}

TEST(RecordingSessionTest, ReactionsToCaptureEvents) {
  const auto streamStopped = [](std::optional<std::int64_t> code) {
    return CaptureEvent::streamStopped(code);
  };
  const auto freeSpace = [](std::optional<std::uint64_t> bytes) { return CaptureEvent::freeSpace(bytes); };
  const auto endVideo = CaptureReaction::endVideo;
  const auto none = CaptureReaction::none();
  const auto screen = recording(RecordingMode::screen);
  const auto audio = recording();

  struct Row {
    std::string name;
    RecordingSession session;
    CaptureEvent event;
    CaptureReaction reaction;
  };
  // Events about the video matter only while a video is running; with audio only, or once the
  // video has ended, they are ignored. Failures of the audio finish the whole recording, even
  // while it is paused. A stop code that is unknown or absent counts as a failed stream. The space
  // limit itself is still enough: 1,000,000,000 bytes change nothing, 999,999,999 end the video. A
  // changed device needs a rebuild only while recording, not during a pause.
  const std::vector<Row> table{
      {"low disk code", screen, streamStopped(-3822), endVideo(VideoEnd::lowDiskSpace)},
      {"stream failed code", screen, streamStopped(-3816), endVideo(VideoEnd::streamFailed)},
      {"source gone code", screen, streamStopped(-3813), endVideo(VideoEnd::sourceGone)},
      {"unknown code", screen, streamStopped(-3823), endVideo(VideoEnd::streamFailed)},
      {"no code", screen, streamStopped(std::nullopt), endVideo(VideoEnd::streamFailed)},
      {"stream stopped, audio only", audio, streamStopped(-3822), none},
      {"stream stopped while paused", paused(RecordingMode::screen), streamStopped(-3813),
       endVideo(VideoEnd::sourceGone)},
      {"just under the limit", screen, freeSpace(999'999'999), endVideo(VideoEnd::lowDiskSpace)},
      {"at the limit", screen, freeSpace(1'000'000'000), none},
      {"free space unknown", screen, freeSpace(std::nullopt), none},
      {"no space, audio only", audio, freeSpace(0), none},
      {"device changed while recording", audio, CaptureEvent::of(Kind::defaultDeviceChanged),
       CaptureReaction::rebuild()},
      {"device changed while paused", paused(), CaptureEvent::of(Kind::defaultDeviceChanged), none},
      {"capture failed", screen, CaptureEvent::of(Kind::captureFailed),
       CaptureReaction::finish(RecordingEnd::deviceLost)},
      {"capture failed while paused, audio only", paused(), CaptureEvent::of(Kind::captureFailed),
       CaptureReaction::finish(RecordingEnd::deviceLost)},
      {"audio not written", audio, CaptureEvent::of(Kind::audioNotWritten),
       CaptureReaction::finish(RecordingEnd::diskFull)},
      {"audio not written, video ended", withVideoEnded(VideoEnd::sourceGone),
       CaptureEvent::of(Kind::audioNotWritten), CaptureReaction::finish(RecordingEnd::diskFull)},
      {"source gone", screen, CaptureEvent::of(Kind::sourceGone), endVideo(VideoEnd::sourceGone)},
      {"source gone, audio only", audio, CaptureEvent::of(Kind::sourceGone), none},
      {"movie failed", screen, CaptureEvent::of(Kind::movieFailed), endVideo(VideoEnd::writerFailed)},
      {"movie failed after the video ended", withVideoEnded(VideoEnd::sourceGone),
       CaptureEvent::of(Kind::movieFailed), none},
      {"stream stopped after the video ended", withVideoEnded(VideoEnd::lowDiskSpace), streamStopped(-3822),
       none},
  };
  for (const auto& row : table) {
    // The copy shows that reaction only gives advice. Whoever asks has to carry it out with finish
    // or videoEnded.
    const auto before = row.session;
    EXPECT_EQ(row.session.reaction(row.event), row.reaction) << row.name;
    EXPECT_EQ(row.session, before) << row.name << ": a reaction changes nothing";
  }
}

TEST(RecordingSessionTest, EveryEventIsIgnoredWhileIdleOrFinishing) {
  // Holds an event of each kind used in the table above, with values that would end a running
  // video, so that only the state can explain the silence.
  const std::vector<CaptureEvent> events{
      CaptureEvent::streamStopped(-3822),           CaptureEvent::freeSpace(0),
      CaptureEvent::of(Kind::defaultDeviceChanged), CaptureEvent::of(Kind::captureFailed),
      CaptureEvent::of(Kind::audioNotWritten),      CaptureEvent::of(Kind::sourceGone),
      CaptureEvent::of(Kind::movieFailed),
  };
  for (const auto& [name, session] : sessionsInEveryState()) {
    // Leaves out the recording and paused sessions, whose reactions differ by event, and keeps
    // idle and both finishing ones.
    if (session.isActive()) continue;
    for (const auto& event : events)
      EXPECT_EQ(session.reaction(event), CaptureReaction::none())
          << name << ", event " << static_cast<int>(event.kind);
  }
}

TEST(RecordingSessionTest, AVideoEndsOnce) {
  auto session = recording(RecordingMode::screen);
  EXPECT_TRUE(session.videoEnded(VideoEnd::sourceGone));
  EXPECT_EQ(session.video(), RecordingSession::Video::ended(VideoEnd::sourceGone));
  // The first reason stands. A writer that fails afterwards neither replaces it nor counts as a
  // second end.
  EXPECT_FALSE(session.videoEnded(VideoEnd::writerFailed));
  EXPECT_EQ(session.video(), RecordingSession::Video::ended(VideoEnd::sourceGone));
  session.pause(t0 + 1s);
  session.resume(t0 + 2s);
  EXPECT_EQ(session.video(), RecordingSession::Video::ended(VideoEnd::sourceGone))
      << "pause and resume keep it";
}

TEST(RecordingSessionTest, VideoFinishKeepsOnlyAMovieWithFramesAndLength) {
  const MovieWritten movie{.durationMs = 12'000, .frames = 180};
  const auto screen = recording(RecordingMode::screen);
  struct Row {
    std::string name;
    RecordingSession session;
    std::optional<MovieWritten> movie;
    VideoFinish finish;
  };
  // A movie is kept only if it has both frames and a length, and only if the session has video
  // whose writer did not fail. An end for low disk space still leaves a usable movie. The length
  // kept is the movie's own: the finishing session recorded 10 s, yet the answer is 12,000 ms.
  const std::vector<Row> table{
      {"a good movie", screen, movie, VideoFinish::keep(12'000)},
      {"no movie", screen, std::nullopt, VideoFinish::drop()},
      {"no frames", screen, MovieWritten{.durationMs = 12'000, .frames = 0}, VideoFinish::drop()},
      {"no length", screen, MovieWritten{.durationMs = 0, .frames = 180}, VideoFinish::drop()},
      {"writer failed", withVideoEnded(VideoEnd::writerFailed), movie, VideoFinish::drop()},
      {"ended for low disk space", withVideoEnded(VideoEnd::lowDiskSpace), movie, VideoFinish::keep(12'000)},
      {"audio only", recording(), movie, VideoFinish::drop()},
      {"finishing", finishing(RecordingMode::window), movie, VideoFinish::keep(12'000)},
  };
  for (const auto& row : table) EXPECT_EQ(row.session.videoFinish(row.movie), row.finish) << row.name;
}

TEST(RecordingModeTest, RawValuesAndVideo) {
  EXPECT_EQ(recordingModeFromRawValue("audio"), RecordingMode::audioOnly);
  EXPECT_EQ(recordingModeFromRawValue("screen"), RecordingMode::screen);
  EXPECT_EQ(recordingModeFromRawValue("window"), RecordingMode::window);
  // The text must match exactly: capitals, a leading space or the enumerator's name instead of
  // "audio" give no mode.
  for (const auto* text : {"Audio", "audioOnly", "", " screen"})
    EXPECT_EQ(recordingModeFromRawValue(text), std::nullopt) << text;
  for (const auto mode : allRecordingModes) {
    // Each mode must survive the way to its text and back, so a new one needs its name on both
    // sides.
    EXPECT_EQ(recordingModeFromRawValue(rawValue(mode)), mode);
    EXPECT_EQ(hasVideo(mode), mode != RecordingMode::audioOnly);
  }
}

TEST(VideoSpaceTest, StartAndEndRules) {
  struct Row {
    std::optional<std::uint64_t> bytes;
    bool allowsStart;
    bool endsVideo;
  };
  // The two limits lie apart. A video may start from 5,000,000,000 bytes and ends below
  // 1,000,000,000, so in between none may start but a running one goes on. Unknown space neither
  // prevents a start nor ends a video.
  const std::vector<Row> table{
      {std::nullopt, true, false},   {5'000'000'000, true, false}, {4'999'999'999, false, false},
      {1'000'000'000, false, false}, {999'999'999, false, true},   {0, false, true},
  };
  for (const auto& row : table) {
    // The zero appears only in the failure message, where unknown space and no space therefore
    // look alike.
    EXPECT_EQ(VideoSpace::allowsStart(row.bytes), row.allowsStart) << row.bytes.value_or(0);
    EXPECT_EQ(VideoSpace::endsVideo(row.bytes), row.endsVideo) << row.bytes.value_or(0);
  }
}

TEST(VideoSpaceTest, AFolderNotYetMadeIsMeasuredOnItsNearestParent) {
  const test::TempDir dir;
  const auto existing = VideoSpace::freeBytes(dir.path());
  // None of the three nested folders exists, so the search has to climb up to the temporary
  // folder, which was measured just before.
  const auto missing = VideoSpace::freeBytes(dir / "2024/05/not yet");
  ASSERT_TRUE(existing);
  ASSERT_TRUE(missing);
  // Other processes write meanwhile; the same volume differs by little.
  const auto difference = *existing > *missing ? *existing - *missing : *missing - *existing;
  // The sizes are unsigned, so the smaller was taken from the larger to avoid wrapping round. A
  // difference below 256 MiB counts as the same volume.
  EXPECT_LT(difference, 256u * 1024 * 1024);
  // Not even the first folder of this path exists, so the measurement has to go all the way up to
  // the root.
  EXPECT_TRUE(VideoSpace::freeBytes("/no such root/at all"));
}

} // namespace
} // namespace velmora

/*
 * Lets tests run a whole transcription pass on real files in a temporary folder, with no speech
 * service behind it. Recordings put into the archive are read back by a fresh scan of the disk,
 * and the pass gets the same archive and state store that the reading helpers use, so a test sees
 * what was really written. The engine takes its answers or failures from a queue that the test
 * fills before running the pass. Time comes from a field the test sets, so dates are the same in
 * each run.
 */
#pragma once

#include "core/archive/Archive.h"
#include "core/foundation/CancellationError.h"
#include "core/foundation/Digest.h"
#include "core/settings/Config.h"
#include "core/settings/StateStore.h"
#include "core/speech/SpeechEngine.h"
#include "core/speech/SpeechError.h"
#include "core/transcribe/TranscribePass.h"

#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velmora::test {

inline Timestamp at(std::int64_t seconds) { return Timestamp::fromParts(seconds, 0); }

// A short answer of one anonymous voice saying `text`.
inline RawTranscript answer(const std::string& text = "Hi") {
  // The text goes into the JSON twice and unescaped, so it must hold no quotes or backslashes, or
  // the answer no longer parses.
  return {R"({"language_code":"en","text":")" + text + R"(","words":[{"text":")" + text +
              R"(","type":"word","start":0.1,"end":0.5,"speaker_id":"speaker_0"}]})",
          "req-1"};
}

inline SpeechError failure(ErrorClass errorClass, std::string code,
                           std::optional<int> status = std::nullopt) {
  // Built in a statement of its own because the next line moves `code` away; put together inside
  // that list, it would read a string already moved from.
  auto description = "failed with " + code;
  return SpeechError::failed({errorClass, std::move(code), status, std::nullopt, std::move(description)});
}

// An engine that plays its script, one step per call, then answers `answer()`.
// It records the recording folder of every call.
class ScriptedEngine final : public SpeechEngine {
public:
  using Step = std::function<RawTranscript()>;

  explicit ScriptedEngine(std::optional<ModelProvider> provider = std::nullopt) : provider_(provider) {}

  std::optional<ModelProvider> hostedProvider() const override { return provider_; }

  RawTranscript transcribe(const std::filesystem::path& audio, const TranscribeRequest&,
                           const ProgressReporter&, std::stop_token) override {
    // Stands unless a scripted step replaces it, so an engine with an empty script still answers.
    Step step = [] { return answer(); };
    {
      // The lock covers only the bookkeeping. The step runs after it is released, so a step may
      // itself call then() or calls() on this engine without a deadlock.
      std::lock_guard lock(mutex_);
      // Recorded before the step runs, so calls() also counts the calls that throw.
      folders_.push_back(audio.parent_path().filename().string());
      if (!script_.empty()) {
        step = std::move(script_.front());
        script_.pop_front();
      }
    }
    return step();
  }

  void then(Step step) {
    std::lock_guard lock(mutex_);
    script_.push_back(std::move(step));
  }
  // The error is captured by value and thrown as a copy, so the caller's object need not outlive
  // the call. It fails one call; the call after it takes the next step.
  void thenFail(SpeechError error) {
    then([error]() -> RawTranscript { throw error; });
  }
  std::size_t calls() const {
    std::lock_guard lock(mutex_);
    return folders_.size();
  }

private:
  const std::optional<ModelProvider> provider_;
  mutable std::mutex mutex_;
  std::deque<Step> script_;
  std::vector<std::string> folders_;
};

// A real archive in a temporary folder, a state file beside it, a clock the
// test moves, and a pass on a scripted engine.
class PassFixture : public testing::Test {
protected:
  // Lies 400,000 seconds after the base that put() uses, so recordings put at small minutes are
  // already in the past when the clock starts.
  static constexpr std::int64_t start = 1'772'400'000;

  // Must stay the first member: the archive and the store build their paths from it, and being
  // destroyed last it outlives them both.
  TempDir dir;
  Archive archive{dir / "archive", "UTC"};
  StateStore store{dir / "support" / "state.json"};
  Timestamp now = at(start);
  // Holds `this` and reads `now` at the moment it is asked, so assigning `now` in a test moves a
  // clock that was already handed out.
  WallClock clock{[this] { return now; }};
  LogCapture log;

  // A recording with audio on disk, started `minute` minutes after the first.
  std::filesystem::path put(const std::string& id, int minute, std::uint64_t durationMs = 60'000) {
    const auto startAt = at(1'772'000'000 + minute * 60);
    auto manifest = Manifest::forNewRecording(id, "Talk", startAt, durationMs, startAt);
    const std::string audio = "audio of " + id;
    // Size and hash come from the very string written below, so the manifest agrees with the audio
    // on disk. A test that wants a mismatch has to make one itself.
    manifest.audio = AudioEntry{"audio.ogg", audio.size(), std::nullopt, Digest::sha256Hex(audio)};
    const auto folder = archive.createFolder(manifest);
    writeFile(folder / "audio.ogg", audio);
    return folder;
  }
  // For a case of a table that begins afresh.
  void emptyArchive() const { std::filesystem::remove_all(archive.root()); }
  // The built-in configuration on this archive and state file.
  Config archiveConfig() const {
    auto config = Config::defaults(dir / "home", dir / "support");
    config.paths.archive = archive.root();
    return config;
  }
  std::filesystem::path folder(const std::string& id) const { return archive.scan().recordings.at(id).dir; }
  Manifest manifest(const std::string& id) const { return archive.scan().recordings.at(id).manifest; }
  // Edits a copy read from disk and writes it back whole. A Manifest the test fetched earlier does
  // not follow the change and must be read again.
  void change(const std::string& id, const std::function<void(Manifest&)>& edit) const {
    auto changed = manifest(id);
    edit(changed);
    Archive::writeManifest(changed, folder(id));
  }
  TranscriptionState state() const { return store.load().transcription; }
  void setState(const std::function<void(TranscriptionState&)>& edit) const {
    store.update([&](AppState& state) { edit(state.transcription); });
  }

  TranscribePass pass(std::shared_ptr<SpeechEngine> engine,
                      std::optional<ElevenLabsAccount> account = std::nullopt) const {
    TranscribePass::Settings settings;
    settings.request = {"model-1"};
    settings.transcriptModel = "model-1";
    return TranscribePass{std::move(engine), std::move(account), archive, settings, store};
  }
};

} // namespace velmora::test

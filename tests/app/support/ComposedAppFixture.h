#pragma once

#include "app/shell/AppComposition.h"
#include "app/shell/AppController.h"

#include "FakeRecorder.h"
#include "SlotJob.h"

#include "core/jobs/JobsTestSupport.h"
#include "core/settings/SettingsStore.h"
#include "core/status/StatusTestSupport.h"
#include "support/FakeElevenLabs.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <future>
#include <map>
#include <string>

namespace velmora {

namespace test {

using namespace std::chrono_literals;

// The application as the tests make it, with its session and models at hand.
class ComposedApp {
public:
  ComposedApp() = default;
  explicit ComposedApp(AppComposition::Dependencies dependencies)
      : app_(std::make_unique<AppComposition>(std::move(dependencies))) {}

  AppComposition& app() const { return *app_; }
  CoreSession& session() const { return app_->session(); }
  StatusModel& status() const { return app_->status(); }
  RecordingDetailModel& detail() const { return app_->detail(); }
  RecordingsModel& recordings() const { return app_->recordings(); }
  MainWindowModel& mainWindow() const { return app_->mainWindow(); }
  AppController& controller() const { return app_->controller(); }
  explicit operator bool() const { return app_ != nullptr; }
  void reset() { app_.reset(); }

  // Follows up a report of the test's own.
  void finish(const JobReport& report) const { session().finished(report); }

private:
  std::unique_ptr<AppComposition> app_;
};

struct ComposedAppTest : testing::Test {
  test::TempDir folder;

  std::filesystem::path home() const { return folder / "home"; }

  Environment environment(Environment more = {}) const {
    more.emplace("HOME", folder.path().string());
    more.emplace("VELMORA_HOME", home().string());
    more.emplace("XDG_CONFIG_HOME", (folder / "config").string());
    return more;
  }

  ComposedApp model(Environment environment, std::chrono::milliseconds reloadDelay = 200ms) {
    const auto program = test::stubProgram(folder.path());
    AppComposition::Dependencies dependencies{
        std::move(environment),
        {[](const std::filesystem::path&) { return std::optional<double>(1.0); }, program},
        [this](SyncCoordinator* coordinator, AppRecorder::Notify) {
          auto made = std::make_unique<test::FakeRecorder>();
          made->hadCoordinator = coordinator != nullptr;
          recorder = made.get();
          return made;
        }};
    dependencies.progressReloadDelay = reloadDelay;
    if (adjustDependencies) adjustDependencies(dependencies);
    return ComposedApp(std::move(dependencies));
  }

  // Builds a model and lets its start routine run.
  ComposedApp startedModel(Environment environment = {}) {
    auto made = model(this->environment(std::move(environment)));
    QSignalSpy started(&made.controller(), &AppController::started);
    EXPECT_TRUE(started.wait(5000));
    return made;
  }

  // A started model whose transcription runs on ElevenLabs with a key from
  // the environment, the service being `service`.
  ComposedApp elevenLabsModel(const FakeElevenLabs& service) {
    return startedModel(
        {{"ELEVEN_LABS_API_KEY", service.key()}, {"VELMORA_ELEVENLABS_API_BASE", service.base()}});
  }

  // Writes the settings file the next model reads.
  void writeSettings(const Settings& settings) const {
    std::filesystem::create_directories(home());
    SettingsStore::write(settings, home() / "settings.json", folder.path());
  }

  // A recording of the archive whose transcript belongs to its audio, so
  // that the recordings list shows it.
  void addTranscribed(const Config& config, const std::string& id, const std::string& startAt) const {
    auto manifest = test::plaudRecording(id, test::at(startAt));
    manifest.transcript = test::transcriptOf(test::audioDigest);
    manifest.transcript->speakers = 1;
    Archive(config.paths.archive, "UTC")
        .createFolder(id, manifest.startAt, [&](const std::filesystem::path& staging) {
          for (const auto& [name, bytes] : std::map<std::string, std::string>{
                   {"audio.ogg", "abcd"}, {"transcript.md", "# T\n"}, {".transcript.json", transcriptJson}})
            test::writeFile(staging / name, bytes);
          Archive::writeManifest(manifest, staging);
        });
  }

  static constexpr const char* transcriptJson =
      R"({"language_code":"en","text":"","words":[{"text":"hi","type":"word","start":0,"end":1,"speaker_id":"speaker_0"}]})";
  // A numbered speaker around a library voice: turns at 0, 10 and 20 seconds.
  static constexpr const char* threeTurnsJson =
      R"({"language_code":"en","text":"","words":[)"
      R"({"text":"Hello","type":"word","start":0,"end":1,"speaker_id":"speaker_0"},)"
      R"({"text":"Hi","type":"word","start":10,"end":11,"speaker_id":"voice_anna"},)"
      R"({"text":"Bye","type":"word","start":20,"end":21,"speaker_id":"speaker_0"}]})";

  test::FakeRecorder* recorder = nullptr;
  // Changes the dependencies of the next model.
  std::function<void(AppComposition::Dependencies&)> adjustDependencies;
};

} // namespace test
} // namespace velmora

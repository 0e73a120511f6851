#pragma once

#include "app/model/AppModel.h"

#include "FakeRecorder.h"

#include "core/jobs/JobsTestSupport.h"
#include "core/settings/SettingsStore.h"
#include "core/status/StatusTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <future>
#include <map>
#include <string>

namespace velmora {

// Reaches the model's follow-up of reports from the tests.
class AppModelProbe {
public:
  static void finish(AppModel& model, const JobReport& report) { model.finished(report); }
  // Gives every worker of the model a call of the test's own.
  static void occupyWorkers(AppModel& model, const std::function<void()>& call) {
    for (int worker = 0; worker < model.workers_.maxThreadCount(); ++worker) model.offMain(call, [] {});
  }
};

namespace test {

using namespace std::chrono_literals;

// A job of the test's own in the coordinator's slot: it reports the steps it
// is handed and ends when told to.
class SlotJob {
public:
  SlotJob(SyncCoordinator& coordinator, JobKind kind) {
    report_ = std::async(std::launch::async, [this, &coordinator, kind] {
      return JobSlotProbe::perform(coordinator, kind, JobOrigin::user,
                                   [this, kind](const Config&, const JobDependencies&, JobOrigin origin,
                                                const JobControl& control, std::stop_token) {
                                     reporter_.set_value(control.reporter());
                                     end_.get_future().wait();
                                     return JobReport::bare(kind, origin, Outcome::success, std::nullopt);
                                   });
    });
    reporter = reporter_.get_future().get();
  }
  ~SlotJob() { end(); }

  void report(const PassProgress& step) const { reporter(step); }
  void end() {
    if (ended_) return;
    ended_ = true;
    end_.set_value();
    report_.wait();
  }

  ProgressReporter reporter = ProgressReporter::none();

private:
  std::promise<ProgressReporter> reporter_;
  std::promise<void> end_;
  std::future<JobReport> report_;
  bool ended_ = false;
};

struct AppModelTest : testing::Test {
  test::TempDir folder;

  std::filesystem::path home() const { return folder / "home"; }

  Environment environment(Environment more = {}) const {
    more.emplace("HOME", folder.path().string());
    more.emplace("VELMORA_HOME", home().string());
    more.emplace("XDG_CONFIG_HOME", (folder / "config").string());
    return more;
  }

  std::unique_ptr<AppModel> model(Environment environment, std::chrono::milliseconds reloadDelay = 200ms) {
    const auto program = folder / "velmora";
    test::writeFile(program, "#!/bin/sh\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    AppModel::Dependencies dependencies{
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
    return std::make_unique<AppModel>(std::move(dependencies));
  }

  // Builds a model and lets its start routine run.
  std::unique_ptr<AppModel> startedModel(Environment environment = {}) {
    auto made = model(this->environment(std::move(environment)));
    QSignalSpy started(made.get(), &AppModel::started);
    EXPECT_TRUE(started.wait(5000));
    return made;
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
  std::function<void(AppModel::Dependencies&)> adjustDependencies;
};

// The fixture under the name the settings and detail tests use.
using AppModelFixture = AppModelTest;

} // namespace test
} // namespace velmora

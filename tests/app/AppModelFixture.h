/*
 * Lets tests run an AppModel whose home and configuration lie in a temporary folder and whose
 * recorder is a fake. The fixture builds the model, optionally waits for its start, and keeps a
 * pointer to the recorder the model asked for. A separate helper occupies the coordinator's job
 * slot from a second thread until the test releases it.
 */
#pragma once

#include "FakeRecorder.h"

#include "app/AppModel.h"
#include "core/jobs/JobsTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <future>

namespace velmora::test {

using namespace std::chrono_literals;

// A job of the test's own in the coordinator's slot: it reports the steps it
// is handed and ends when told to.
class SlotJob {
public:
  SlotJob(SyncCoordinator& coordinator, JobKind kind) {
    // The job body blocks until `end`, so it needs a thread of its own.
    report_ = std::async(std::launch::async, [this, &coordinator, kind] {
      return JobSlotProbe::perform(coordinator, kind, JobOrigin::user,
                                   [this, kind](const Config&, const JobDependencies&, JobOrigin origin,
                                                const JobControl& control, std::stop_token) {
                                     reporter_.set_value(control.reporter());
                                     end_.get_future().wait();
                                     return JobReport::bare(kind, origin, Outcome::success, std::nullopt);
                                   });
    });
    // Waits until the job body is running, so the slot is already taken when the constructor
    // returns.
    reporter = reporter_.get_future().get();
  }
  ~SlotJob() { end(); }

  void report(const PassProgress& step) const { reporter(step); }
  // May be called again, as the destructor does: setting the promise twice would throw. Waiting
  // for the report keeps the members alive until the thread has finished with them.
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

struct AppModelFixture : testing::Test {
  TempDir folder;

  std::filesystem::path home() const { return folder / "home"; }

  // `emplace` leaves an existing key alone, so a value the test passes in wins over these
  // defaults.
  Environment environment(Environment more = {}) const {
    more.emplace("HOME", folder.path().string());
    more.emplace("VELMORA_HOME", home().string());
    more.emplace("XDG_CONFIG_HOME", (folder / "config").string());
    return more;
  }

  std::unique_ptr<AppModel> model(Environment environment, std::chrono::milliseconds reloadDelay = 200ms) {
    const auto program = folder / "velmora";
    writeFile(program, "#!/bin/sh\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    AppModel::Dependencies dependencies{
        std::move(environment),
        {[](const std::filesystem::path&) { return std::optional<double>(1.0); }, program},
        [this](SyncCoordinator* coordinator, AppRecorder::Notify) {
          auto made = std::make_unique<FakeRecorder>();
          made->hadCoordinator = coordinator != nullptr;
          recorder = made.get();
          return made;
        }};
    dependencies.progressReloadDelay = reloadDelay;
    return std::make_unique<AppModel>(std::move(dependencies));
  }

  // Builds a model and lets its start routine run.
  std::unique_ptr<AppModel> startedModel(Environment environment = {}) {
    auto made = model(this->environment(std::move(environment)));
    // The spy sees only signals emitted after this line, so `started` has to come later, from the
    // event loop.
    QSignalSpy started(made.get(), &AppModel::started);
    EXPECT_TRUE(started.wait(5000));
    return made;
  }

  // Borrowed from the owner the factory handed it to: null until a recorder is made, and usable
  // only while that recorder lives.
  FakeRecorder* recorder = nullptr;
};

} // namespace velmora::test

/*
 * Runs the diagnostics inside the composed application, with its network services unreachable, and
 * compares the published checks with the situation a test has set up. A test prepares the home
 * folder, the notification server or the archive, starts a model and calls run(), which returns
 * while the work is still going on. The checks are read once running() is false again, because
 * before that they do not yet belong to this run. Results are looked for in two places: the
 * diagnostics object itself and the session, whose services and warnings other views share.
 */
#include "app/window/DiagnosticsModel.h"

#include "ComposedAppFixture.h"
#include "Eventually.h"
#include "FakeNotificationServer.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <algorithm>

namespace velmora {
namespace {

using namespace std::chrono_literals;

// The diagnostics over the real application, its services out of reach.
struct DiagnosticsModelTest : test::ComposedAppTest {
  // Both addresses are on the loopback interface, so a request made by a run stays on this machine
  // and needs no real account.
  static Environment closedServices() {
    return {{"VELMORA_API_BASE", "http://127.0.0.1:9"},
            {"VELMORA_ELEVENLABS_API_BASE", "http://127.0.0.1:9"}};
  }
};

TEST_F(DiagnosticsModelTest, DiagnosticsRunOnceAtATimeAndNotWithoutSettings) {
  struct Case {
    std::string name;
    std::optional<std::string> settings;
    bool runs;
  };
  const Case cases[] = {
      {"settings read", std::nullopt, true},
      {"settings unreadable", "{ not json", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases share the fixture's home folder. Emptying it keeps files left by the first
    // application out of the second start.
    std::filesystem::remove_all(home());
    std::filesystem::create_directories(home());
    if (c.settings) test::writeFile(home() / "settings.json", *c.settings);
    auto model = startedModel(closedServices());
    auto& diagnostics = model.app().diagnostics();
    // The spy is connected before the first run, so that it also counts the change to running.
    QSignalSpy running(&diagnostics, &DiagnosticsModel::runningChanged);

    diagnostics.run();
    // This second call comes while the first run is under way and must start nothing.
    diagnostics.run();
    EXPECT_EQ(diagnostics.running(), c.runs);
    ASSERT_TRUE(test::eventually([&] { return !diagnostics.running(); }, 30000ms));
    // One run gives two changes, to true and back to false. A second accepted run would add more,
    // and a refused run gives none.
    EXPECT_EQ(running.count(), c.runs ? 2 : 0);
    EXPECT_EQ(diagnostics.checks().empty(), !c.runs);
    auto shown = diagnostics.checkList();
    // A QQmlListProperty holds plain function pointers, so count and at are handed the property
    // itself. The sizes are asserted first because the code below reads row 0.
    ASSERT_EQ(shown.count(&shown), static_cast<qsizetype>(diagnostics.checks().size()));
    if (c.runs) {
      const auto* first = shown.at(&shown, 0);
      EXPECT_EQ(first->property("kind").toString().toStdString(), rawValue(diagnostics.checks().front().kind));
      EXPECT_EQ(first->property("message").toString().toStdString(), diagnostics.checks().front().message);
    }
  }
}

// Linux asks no permission: a notification server that answers means
// allowed. What a run reads is kept for the status and the views, also when
// the server came or went since launch.
TEST_F(DiagnosticsModelTest, ADiagnosticsRunReadsTheNotificationServerAndKeepsWhatItRead) {
  struct Case {
    std::string name;
    // Whether the server is there at launch; for the run it is the other way round.
    bool serverAtLaunch;
    NotificationPermission permission;
    bool ok;
    std::string message;
  };
  const Case cases[] = {
      {"server started since launch", false, NotificationPermission::allowed, true,
       "Notifications are allowed"},
      {"server gone since launch", true, NotificationPermission::unavailable, false,
       "No notification server is running, so notifications cannot be shown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = c.serverAtLaunch ? std::make_unique<test::FakeNotificationServer>() : nullptr;
    auto model = startedModel(closedServices());
    auto& diagnostics = model.app().diagnostics();
    // The reading made at launch must be stored before the server changes. Otherwise that late
    // reading could give the expected result and hide a run that reads nothing.
    ASSERT_TRUE(
        test::eventually([&] { return model.session().services().notificationPermission().has_value(); }));
    // Assigning nullptr destroys the fake server, and the other branch starts one. In the first
    // case there is none at launch and one at the run, so the permission ends as allowed.
    server = c.serverAtLaunch ? nullptr : std::make_unique<test::FakeNotificationServer>();

    diagnostics.run();
    ASSERT_TRUE(test::eventually([&] { return !diagnostics.running(); }, 30000ms));
    // This asks the session's services rather than the diagnostics, which shows that the run
    // stored its reading where others find it.
    EXPECT_EQ(model.session().services().notificationPermission(), c.permission);
    const auto& checks = diagnostics.checks();
    const auto check = std::find_if(checks.begin(), checks.end(), [](const DiagnosticCheck& each) {
      return each.kind == DiagnosticCheck::Kind::notifications;
    });
    ASSERT_NE(check, checks.end());
    EXPECT_EQ(check->ok, c.ok);
    EXPECT_EQ(check->message, c.message);
  }
}

// A folder copied back from a backup holds a recording the archive has
// already: the user is told which two folders and where, in the warnings
// (the overview's and the tray panel's) and in the diagnostics, and neither
// folder is touched.
TEST_F(DiagnosticsModelTest, TwoFoldersOfOneRecordingAreNamedWhereProblemsShow) {
  auto model = startedModel(closedServices());
  // The archive is opened on the path from the session's own configuration, so the folders made
  // here are the ones the refresh reads.
  const Archive archive(model.session().config()->paths.archive, "UTC");
  const auto kept = archive.createFolder(test::plaudRecording("rec-1", test::at("2024-05-01T10:00:00Z")));
  // The copy lies beside the original with the same manifest inside, so two folders claim rec-1.
  const auto copy = kept.parent_path() / (kept.filename().string() + " copy");
  std::filesystem::copy(kept, copy, std::filesystem::copy_options::recursive);
  // The refresh reports its end through the callback, which writes to this local variable; the
  // warnings are read after that.
  bool refreshed = false;
  model.session().refresh([&] { refreshed = true; });
  ASSERT_TRUE(test::eventually([&] { return refreshed; }, 10000ms));

  const auto& warnings = model.session().warnings();
  const auto problem = std::find_if(warnings.begin(), warnings.end(), [](const Warning& warning) {
    return warning.kind == WarningKind::archiveProblem;
  });
  ASSERT_NE(problem, warnings.end());
  // The original is named first and is also the one listed. The warning and the diagnostics wrap
  // this same sentence in different words.
  const auto named = "\u201C" + kept.string() + "\u201D and \u201C" + copy.string() +
                     "\u201D hold the same recording; only \u201C" + kept.string() + "\u201D is listed";
  EXPECT_EQ(problem->text, "The archive has a problem: " + named);
  EXPECT_EQ(problem->action, WarningAction::diagnostics);

  auto& diagnostics = model.app().diagnostics();
  diagnostics.run();
  ASSERT_TRUE(test::eventually([&] { return !diagnostics.running(); }, 30000ms));
  const auto& checks = diagnostics.checks();
  const auto line = std::find_if(checks.begin(), checks.end(), [](const DiagnosticCheck& check) {
    return check.kind == DiagnosticCheck::Kind::archiveFolders;
  });
  ASSERT_NE(line, checks.end());
  EXPECT_FALSE(line->ok);
  EXPECT_EQ(line->message, named + "; keep the folder you want and move the other out of the archive folder");
  for (const auto& folder : {kept, copy})
    EXPECT_TRUE(std::filesystem::exists(folder / Manifest::fileName)) << folder;
}

} // namespace
} // namespace velmora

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
    std::filesystem::remove_all(home());
    std::filesystem::create_directories(home());
    if (c.settings) test::writeFile(home() / "settings.json", *c.settings);
    auto model = startedModel(closedServices());
    auto& diagnostics = model.app().diagnostics();
    QSignalSpy running(&diagnostics, &DiagnosticsModel::runningChanged);

    diagnostics.run();
    diagnostics.run();
    EXPECT_EQ(diagnostics.running(), c.runs);
    ASSERT_TRUE(test::eventually([&] { return !diagnostics.running(); }, 30000ms));
    EXPECT_EQ(running.count(), c.runs ? 2 : 0);
    EXPECT_EQ(diagnostics.checks().empty(), !c.runs);
    const auto shown = diagnostics.property("checks").toList();
    ASSERT_EQ(shown.size(), static_cast<qsizetype>(diagnostics.checks().size()));
    if (c.runs) {
      const auto first = shown.front().toMap();
      EXPECT_EQ(first["kind"].toString().toStdString(), rawValue(diagnostics.checks().front().kind));
      EXPECT_EQ(first["message"].toString().toStdString(), diagnostics.checks().front().message);
    }
  }
}

// Linux asks no permission: a notification server that answers means
// allowed. What a run reads is kept for the status and the views, also when
// the server came or went since launch.
TEST_F(DiagnosticsModelTest, ADiagnosticsRunReadsTheNotificationServerAndKeepsWhatItRead) {
  struct Case {
    std::string name;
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
    ASSERT_TRUE(
        test::eventually([&] { return model.session().services().notificationPermission().has_value(); }));
    server = c.serverAtLaunch ? nullptr : std::make_unique<test::FakeNotificationServer>();

    diagnostics.run();
    ASSERT_TRUE(test::eventually([&] { return !diagnostics.running(); }, 30000ms));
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

} // namespace
} // namespace velmora

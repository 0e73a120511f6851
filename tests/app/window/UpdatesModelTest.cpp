/*
 * Runs the updates model against a loopback server and checks that a requested check shows as
 * running at once, that asking again meanwhile starts no second one, and that a 404 ends it as
 * failed.
 */
#include "app/window/UpdatesModel.h"

#include "ComposedAppFixture.h"
#include "Eventually.h"

#include "support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace velmora {
namespace {

using namespace std::chrono_literals;

using UpdatesModelTest = test::ComposedAppTest;

TEST_F(UpdatesModelTest, ACheckTheUserAsksForShowsItRunningAndRunsOnce) {
  std::atomic<int> asked = 0;
  test::LoopbackServer updates([&](httplib::Server& server) {
    server.Get(".*", [&](const httplib::Request&, httplib::Response& response) {
      ++asked;
      // Keeps the check running long enough for the test to see it and ask again.
      std::this_thread::sleep_for(200ms);
      response.status = 404;
    });
  });
  auto app = startedModel({{"VELMORA_UPDATE_BASE", updates.url()}, {"VELMORA_UPDATES", "1"}});
  auto& model = app.app().updates();
  // The update scheduler's check at launch comes first; it has ended once
  // its failure is in the status.
  ASSERT_TRUE(test::eventually(
      [&] {
        return asked >= 1 && model.status() && !model.status()->checking &&
               model.status()->failedAt.has_value();
      },
      10000ms));
  // Counts from here only what the user's check sends, as the one at launch has ended.
  asked = 0;

  model.checkForUpdates();
  EXPECT_TRUE(model.status()->checking);
  EXPECT_TRUE(model.property("status").value<QObject*>()->property("checking").toBool());
  model.checkForUpdates();
  ASSERT_TRUE(test::eventually([&] { return !model.status()->checking; }, 10000ms));
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(model.status()->failedAt.has_value());
}

} // namespace
} // namespace velmora

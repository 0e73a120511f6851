#include "CloudFixture.h"

#include "core/sync/SyncRun.h"
#include "support/FilesCannotGrow.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using test::referenceNow;

class PlaudPhaseTokensTest : public test::CloudFixture {
protected:
  std::optional<SyncReport> runPhase() {
    const auto phase = SyncRun::plaudPhase(
        config, test::realTransport(), test::realTransport(), {}, WallClock::fixed(referenceNow),
        test::quickOptions(), "UTC", std::nullopt, {}, ProgressReporter::none(), StopRequest::none(), {});
    return phase({});
  }
};

// The refresh at the start of the pass rotates the tokens at the service, so
// the old refresh token is spent. When the token file cannot take the new
// ones, the run goes on with them, and a later run still has the session once
// the file can take them again.
TEST_F(PlaudPhaseTokensTest, RotatedTokensThatCannotBeSavedKeepTheSession) {
  const auto access = service.accessToken();
  TokenStore(config.paths.tokens())
      .save(TokenSet{access, "refresh-1", "bearer", (referenceNow - 13h).milliseconds()});
  service.queueTokens("access-rotated", "refresh-rotated");
  {
    test::FilesCannotGrow diskFull;
    const auto first = runPhase();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->listed, 0);
  }
  EXPECT_NE(test::readFile(config.paths.tokens()).find("\"refresh-1\""), std::string::npos);

  service.setRecordings({cloudRecording("a", referenceNow - 24h)});
  const auto second = runPhase();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->listed, 1);
  EXPECT_TRUE(scanned().contains("a"));
  EXPECT_NE(test::readFile(config.paths.tokens()).find("\"refresh-rotated\""), std::string::npos);
}

} // namespace
} // namespace velmora

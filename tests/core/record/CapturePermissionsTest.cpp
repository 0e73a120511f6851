/*
 * Checks how knowledge of the microphone, system audio and screen permissions builds up from two
 * sources: reads of the system's answer and the outcomes of real capture attempts. Each test works
 * on a plain CapturePermissions value, so no permission of the machine running it matters.
 */
#include "core/record/CapturePermissions.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using State = PermissionState;

TEST(CapturePermissionsTest, ReadingKeepsAScreenRefusalUntilTheScreenIsAllowed) {
  CapturePermissions permissions;
  permissions.screenStreamAttempted(CaptureAttempt::refused);
  // The first argument is the microphone's state, the second whether the screen is allowed. A
  // false cannot tell a refusal from a question never asked, so the refusal learnt from the
  // attempt has to survive it.
  permissions.read(State::allowed, false);
  EXPECT_EQ(permissions.screen, State::denied);
  EXPECT_EQ(permissions.microphone, State::allowed);

  permissions.read(State::allowed, true);
  EXPECT_EQ(permissions.screen, State::allowed);

  // A successful attempt leaves allowed behind, and the next false read takes that back to
  // notDetermined, not to denied.
  permissions.screenStreamAttempted(CaptureAttempt::made);
  permissions.read(State::denied, false);
  EXPECT_EQ(permissions.screen, State::notDetermined) << "only a refusal outlasts a read";
  EXPECT_EQ(permissions.microphone, State::denied);
}

TEST(CapturePermissionsTest, AttemptsTeachTheirPermission) {
  struct Row {
    CaptureAttempt attempt;
    std::optional<State> systemAudio;
    State screen;
  };
  const std::vector<Row> table{
      {CaptureAttempt::made, State::allowed, State::allowed},
      {CaptureAttempt::refused, State::denied, State::denied},
      {CaptureAttempt::failed, std::nullopt, State::notDetermined},
  };
  for (const auto& row : table) {
    CapturePermissions permissions;
    permissions.tapAttempted(row.attempt);
    permissions.screenStreamAttempted(row.attempt);
    EXPECT_EQ(permissions.systemAudio, row.systemAudio) << static_cast<int>(row.attempt);
    EXPECT_EQ(permissions.state(CapturePermission::systemAudio), row.systemAudio);
    EXPECT_EQ(permissions.state(CapturePermission::screen), row.screen);
  }

  // The values stand in the order microphone, system audio, screen, so the failed tap meets a
  // known refusal and must leave it.
  CapturePermissions learnt{State::allowed, State::denied, State::allowed};
  learnt.tapAttempted(CaptureAttempt::failed);
  EXPECT_EQ(learnt.systemAudio, State::denied) << "a failure for another reason teaches nothing";
}

TEST(CapturePermissionsTest, OnlyADeniedMicrophoneRefusesAStart) {
  EXPECT_TRUE((CapturePermissions{State::denied, State::allowed, State::allowed}.refusesStart()));
  EXPECT_FALSE((CapturePermissions{State::allowed, State::denied, State::denied}.refusesStart()));
  EXPECT_FALSE((CapturePermissions{State::notDetermined, std::nullopt, State::denied}.refusesStart()));
}

TEST(CapturePermissionsTest, RawValues) {
  std::vector<std::string_view> names;
  // The order of allCapturePermissions is checked along with the names, because the vectors are
  // compared element by element.
  for (const auto permission : allCapturePermissions) names.push_back(rawValue(permission));
  EXPECT_EQ(names, (std::vector<std::string_view>{"microphone", "systemAudio", "screen"}));
  EXPECT_EQ(rawValue(State::notDetermined), "notDetermined");
  EXPECT_EQ(rawValue(State::allowed), "allowed");
  EXPECT_EQ(rawValue(State::denied), "denied");
}

} // namespace
} // namespace velmora

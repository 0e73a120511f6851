/*
 * Checks which colours the QML theme gives for each colour scheme the desktop's settings portal
 * reports, and that it follows later changes. Each test sets up the fake portal first, if it wants
 * one, then loads a scene whose root binds a few theme colours to properties, and reads these back
 * from C++. The portal's answer comes asynchronously, so a test polls where it expects a change
 * and lets a fixed time pass where it expects none.
 */
#include "FakeSettingsPortal.h"
#include "QmlScene.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QTest>

#include <optional>

namespace velmora {
namespace {

// A few of the theme's colours, as a view binds them.
const QByteArray themed = R"(
Item {
    property bool dark: Theme.dark
    property color text: Theme.text
    property color accent: Theme.accent
    property color record: Theme.record
    property color accentForeground: Theme.accentForeground
}
)";

QColor color(test::QmlScene& scene, const char* name) { return scene.property(name).value<QColor>(); }

void expectLight(test::QmlScene& scene) {
  EXPECT_FALSE(scene.property("dark").toBool());
  EXPECT_EQ(color(scene, "text"), QColor("#1D1D1F"));
  EXPECT_EQ(color(scene, "accent"), QColor("#0A64D8"));
}

void expectDark(test::QmlScene& scene) {
  EXPECT_TRUE(scene.property("dark").toBool());
  EXPECT_EQ(color(scene, "text"), QColor("#F2F2F4"));
  EXPECT_EQ(color(scene, "accent"), QColor("#2F7CF0"));
}

// These two are the same in light and dark, so they are checked after either palette.
void expectFixedColours(test::QmlScene& scene) {
  EXPECT_EQ(color(scene, "record"), QColor(255, 90, 54));
  EXPECT_EQ(color(scene, "accentForeground"), QColor(Qt::white));
}

TEST(ThemeTest, LightWithoutADarkPreference) {
  struct Case {
    const char* name;
    bool portal;
    std::optional<uint> scheme;
  };
  // In the portal's standard 0 means no preference, 1 dark and 2 light; only 1 may darken the
  // theme.
  for (const auto& [name, hasPortal, scheme] :
       {Case{"no portal", false, std::nullopt}, Case{"no colour scheme", true, std::nullopt},
        Case{"no preference", true, 0}, Case{"light", true, 2}}) {
    SCOPED_TRACE(name);
    std::optional<test::FakeSettingsPortal> portal;
    if (hasPortal) portal.emplace(scheme);
    test::QmlScene scene(themed);
    // Give the portal's answer time to arrive.
    QTest::qWait(200);
    expectLight(scene);
    expectFixedColours(scene);
  }
}

TEST(ThemeTest, DarkWhenTheDesktopSaysSoAndFollowingItsChanges) {
  test::FakeSettingsPortal portal(1);
  test::QmlScene scene(themed);
  QTRY_VERIFY(scene.property("dark").toBool());
  expectDark(scene);
  expectFixedColours(scene);

  portal.changeScheme(2);
  QTRY_VERIFY(!scene.property("dark").toBool());
  expectLight(scene);
  expectFixedColours(scene);

  // Other settings leave the colours alone.
  portal.change("org.freedesktop.appearance", "accent-color", 1);
  // The same key in another namespace, with the value that would mean dark: a theme that matched
  // the key alone would switch here.
  portal.change("org.gnome.desktop.interface", "color-scheme", 1);
  QTest::qWait(200);
  expectLight(scene);

  // Dark comes first so that the step to 0 shows: from light, no preference would change nothing.
  portal.changeScheme(1);
  QTRY_VERIFY(scene.property("dark").toBool());
  portal.changeScheme(0);
  QTRY_VERIFY(!scene.property("dark").toBool());
}

} // namespace
} // namespace velmora

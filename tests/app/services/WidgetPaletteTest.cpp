#include "FakeSettingsPortal.h"

#include "app/services/Appearance.h"
#include "app/services/WidgetPalette.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTest>

namespace velmora {
namespace {

QColor window() { return QGuiApplication::palette().color(QPalette::Window); }

// Qt's own widgets take the dark palette with the desktop's dark
// preference, and the palette they started with when it turns light.
TEST(WidgetPaletteTest, FollowsTheAppearance) {
  const auto started = QGuiApplication::palette();
  ASSERT_NE(started.color(QPalette::Window), WidgetPalette::dark().color(QPalette::Window));
  {
    test::FakeSettingsPortal portal(1);
    Appearance appearance;
    WidgetPalette palette(appearance);
    QTRY_VERIFY(appearance.dark());
    EXPECT_EQ(QGuiApplication::palette(), WidgetPalette::dark());
    EXPECT_LT(window().lightness(), 64);
    EXPECT_GT(QGuiApplication::palette().color(QPalette::WindowText).lightness(), 192);

    portal.changeScheme(2);
    QTRY_VERIFY(!appearance.dark());
    EXPECT_EQ(window(), started.color(QPalette::Window));

    portal.changeScheme(1);
    QTRY_VERIFY(appearance.dark());
    EXPECT_EQ(window(), WidgetPalette::dark().color(QPalette::Window));
  }
  // Once it is gone, the palette it found is back.
  EXPECT_EQ(window(), started.color(QPalette::Window));
}

} // namespace
} // namespace velmora

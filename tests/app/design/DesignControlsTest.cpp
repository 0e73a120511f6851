/*
 * Loads small QML scenes with the shared controls and checks their size, colours, focus and
 * reaction to the mouse and keyboard. Parts inside a control are found by object name or through
 * contentItem, and input goes to the scene's window as a user's would. Where a control reacts
 * later, a test settles the scene or polls before it compares.
 */
#include "QmlScene.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QColor>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlProperty>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

namespace velmora {
namespace {

// Reads a colour by property name, as the QML types are not known to this code as C++ classes. A
// misspelt name gives an invalid colour, not an error.
QColor colorOf(const QQuickItem* item, const char* property = "color") {
  return item->property(property).value<QColor>();
}

TEST(DesignButtonTest, FullWidthTakesTheColumnElseTheLabelWithItsPadding) {
  test::QmlScene scene(R"(
ColumnLayout {
    width: 300
    DesignButton { objectName: "full"; text: "Sync now"; fullWidth: true }
    DesignButton { objectName: "plain"; text: "Sync now" }
}
)");
  auto* full = scene.item("full");
  auto* plain = scene.item("plain");
  EXPECT_DOUBLE_EQ(full->width(), 300);
  // The button's contentItem is its label, so the expected width follows the font in use: the
  // label plus 24 pixels of padding for both sides together.
  const auto label = plain->property("contentItem").value<QQuickItem*>();
  // Layouts round sizes up to whole pixels.
  EXPECT_NEAR(plain->width(), label->implicitWidth() + 24, 1);
  // Rules out that the plain button was stretched to the column of 300.
  EXPECT_LT(plain->width(), 150);
  EXPECT_DOUBLE_EQ(full->height(), 28);
  EXPECT_DOUBLE_EQ(plain->height(), 28);
}

TEST(DesignButtonTest, ATooLongLabelIsCutOnOneLine) {
  test::QmlScene scene(R"(
ColumnLayout {
    width: 120
    DesignButton {
        objectName: "button"
        Layout.maximumWidth: 120
        text: "A label far too long for a button of this width"
    }
}
)");
  auto* button = scene.item("button");
  const auto label = button->property("contentItem").value<QQuickItem*>();
  EXPECT_DOUBLE_EQ(button->width(), 120);
  EXPECT_DOUBLE_EQ(button->height(), 28);
  // The label has to be cut rather than wrapped, since a second line would break the fixed height
  // of 28.
  EXPECT_TRUE(label->property("truncated").toBool());
  EXPECT_EQ(label->property("lineCount").toInt(), 1);
}

TEST(MenuPickerTest, AnEntryTooLongForThePickerIsCutAtItsEndAndShownWholeUnderThePointer) {
  const QString name = "anthropic/claude-3.5-sonnet-20241022-with-a-long-suffix";
  // The same name is shown at widths 160 and 600; only the narrow picker has to cut it and offer
  // the tooltip.
  for (const bool fits : {false, true}) {
    SCOPED_TRACE(fits);
    test::QmlScene scene(QString(R"(
MenuPicker {
    width: %1
    title: "Model"
    value: "long"
    options: [{ text: "%2", value: "long" }]
})")
                             .arg(fits ? 600 : 160)
                             .arg(name)
                             .toUtf8(),
                         {640, 200});
    // This is the text inside the picker, and its QML context is also what the tooltip is looked
    // up with below.
    auto* shown = scene.item("shownText");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->property("truncated").toBool(), !fits);
    // The start of a model's name tells it apart, so the end is what goes.
    EXPECT_EQ(shown->property("elide").toInt(), int(Qt::ElideRight));
    // Read with the picker's own imports, where the tooltip is known.
    const auto toolTip = [&](const char* name) {
      return QQmlProperty(scene.root(), name, qmlContext(shown)).read();
    };
    // The text is set in both cases; whether it fits decides only if the tooltip is shown.
    EXPECT_EQ(toolTip("ToolTip.text").toString(), name);
    QTest::mouseMove(&scene.window(), scene.centre(scene.root()));
    // The hover has to be processed before the tooltip's visibility can be read.
    scene.settle();
    EXPECT_EQ(toolTip("ToolTip.visible").toBool(), !fits);
  }
}

TEST(DesignButtonTest, DisabledButtonsKeepTheirColoursAtReducedOpacity) {
  struct Case {
    bool primary;
    QColor fill;
    QColor border;
    QColor label;
  };
  // The expected colours are those of an enabled button. Being disabled must change only the
  // opacity of the whole control, so a separate set of grey colours would fail here.
  for (const auto& [primary, fill, border, label] :
       {Case{true, QColor("#0A64D8"), QColor("#0A64D8"), QColor(Qt::white)},
        Case{false, QColor("#FFFFFF"), QColor("#C6C6CC"), QColor("#1D1D1F")}}) {
    SCOPED_TRACE(primary);
    test::QmlScene scene(QByteArray("DesignButton { text: \"Save\"; enabled: false; primary: ") +
                         (primary ? "true" : "false") + " }");
    EXPECT_DOUBLE_EQ(scene.root()->opacity(), 0.45);
    EXPECT_EQ(colorOf(scene.item("fill")), fill);
    // border is a grouped property: an object that has its own colour.
    EXPECT_EQ(scene.item("fill")->property("border").value<QObject*>()->property("color").value<QColor>(),
              border);
    EXPECT_EQ(colorOf(scene.root()->property("contentItem").value<QQuickItem*>()), label);
    // Enabling the same button again shows that the opacity follows the state and is not fixed at
    // creation.
    scene.setProperty("enabled", true);
    EXPECT_DOUBLE_EQ(scene.root()->opacity(), 1);
  }
}

TEST(DesignButtonTest, TheWholeRoundedRectangleTakesClicksAndShowsThePress) {
  test::QmlScene scene(R"(DesignButton { x: 10; y: 10; text: "Sync now" })");
  // The signal is named as text because it is declared in QML and has no C++ member to point to.
  QSignalSpy clicked(scene.root(), SIGNAL(clicked()));
  auto* button = scene.root();
  // Between the label and the edge.
  QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, scene.at(button, {3, 3}));
  // Three pixels from the right edge and, at a height of 28, three from the bottom, opposite the
  // first click.
  QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, scene.at(button, {button->width() - 3, 25}));
  EXPECT_EQ(clicked.count(), 2);

  // Press and release are sent apart, so that the look between them can be read. The overlay is
  // compared at once, so it has to change without a fade.
  QTest::mousePress(&scene.window(), Qt::LeftButton, {}, scene.centre(button));
  EXPECT_NEAR(colorOf(scene.item("pressed")).alphaF(), 0.08, 0.001);
  QTest::mouseRelease(&scene.window(), Qt::LeftButton, {}, scene.centre(button));
  EXPECT_DOUBLE_EQ(colorOf(scene.item("pressed")).alphaF(), 0);
}

TEST(IconButtonTest, FillFollowsThePointerAndThePress) {
  test::QmlScene scene(R"(IconButton { x: 20; y: 20; lineIcon: "refresh" })");
  auto* button = scene.root();
  QSignalSpy clicked(button, SIGNAL(clicked()));
  // In percent: colours keep 8 bits of opacity.
  const auto fill = [&] { return std::lround(colorOf(scene.item("fill")).alphaF() * 100); };
  EXPECT_DOUBLE_EQ(button->width(), 28);
  EXPECT_DOUBLE_EQ(button->height(), 28);
  EXPECT_EQ(fill(), 0);

  QTest::mouseMove(&scene.window(), scene.centre(button));
  // The hover fill may need a moment to reach its value, so it is polled for up to a second. The
  // press below is compared at once and has to apply immediately.
  QTRY_COMPARE_WITH_TIMEOUT(fill(), 6, 1000);
  QTest::mousePress(&scene.window(), Qt::LeftButton, {}, scene.centre(button));
  EXPECT_EQ(fill(), 12);
  QTest::mouseRelease(&scene.window(), Qt::LeftButton, {}, scene.centre(button));
  // The pointer has to leave the button, since after the release it would still be hovering.
  QTest::mouseMove(&scene.window(), QPoint(200, 200));
  QTRY_COMPARE_WITH_TIMEOUT(fill(), 0, 1000);

  // The corner of the square counts too.
  QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, scene.at(button, {1, 1}));
  // The press and release at the centre made the first click, the corner the second.
  EXPECT_EQ(clicked.count(), 2);
}

TEST(BorderedBoxTest, SpansTheColumnWithItsContentAtTheLeadingEdge) {
  test::QmlScene scene(R"(
ColumnLayout {
    width: 300
    BorderedBox {
        objectName: "box"
        topPadding: 12; bottomPadding: 12; leftPadding: 14; rightPadding: 14
        contentItem: Item {
            implicitWidth: label.implicitWidth
            implicitHeight: label.implicitHeight
            Text { id: label; objectName: "label"; text: "Short" }
        }
    }
}
)");
  auto* box = scene.item("box");
  auto* label = scene.item("label");
  EXPECT_DOUBLE_EQ(box->width(), 300);
  // The label sits at the origin of the content item, so its place in the box is the left padding.
  // Content that was centred or stretched would start elsewhere.
  EXPECT_DOUBLE_EQ(label->mapToItem(box, QPointF(0, 0)).x(), 14);
  // 12 pixels of padding above and 12 below.
  EXPECT_DOUBLE_EQ(box->height(), label->height() + 24);
}

TEST(MessageStripTest, ALongMessageWrapsAndIsNeverCut) {
  test::QmlScene scene(R"(
ColumnLayout {
    width: 220
    MessageStrip {
        objectName: "strip"
        text: "The storage bucket answered that the access key is not valid; check the key in the settings."
    }
}
)");
  auto* strip = scene.item("strip");
  const auto text = strip->property("contentItem").value<QQuickItem*>();
  EXPECT_DOUBLE_EQ(strip->width(), 220);
  // More than two lines show that the message really wraps at this width, so the checks below are
  // not met by a short text.
  EXPECT_GT(text->property("lineCount").toInt(), 2);
  EXPECT_FALSE(text->property("truncated").toBool());
  // The strip grows with the wrapped text and adds 20 pixels of padding in total.
  EXPECT_DOUBLE_EQ(strip->height(), text->height() + 20);
  EXPECT_EQ(colorOf(text), QColor("#C0261A"));
}

TEST(IconButtonTest, ItsHelpTextNamesItToAccessibility) {
  test::QmlScene scene(R"(
import QtQuick.Templates as T
Row {
    IconButton { objectName: "helped"; lineIcon: "refresh"; T.ToolTip.text: "Read the balance again" }
    IconButton { objectName: "named"; lineIcon: "refresh"; text: "Refresh" }
}
)",
                       {200, 100});
  // Accessible.name is an attached property, so it is read with the QML context of the item.
  const auto name = [&](const char* item) {
    return QQmlProperty(scene.item(item), "Accessible.name", qmlContext(scene.item(item))).read().toString();
  };
  // This button has no text of its own, so a screen reader gets the tooltip's. The other one is
  // named by its text.
  EXPECT_EQ(name("helped"), "Read the balance again");
  EXPECT_EQ(name("named"), "Refresh");
}

TEST(FocusRingTest, EveryFocusableControlShowsKeyboardFocusButNotAClickedOne) {
  test::QmlScene scene(R"(
Column {
    x: 10; y: 10
    spacing: 8
    DesignButton { objectName: "designButton"; text: "Sync now" }
    DesignButton { objectName: "destructiveButton"; text: "Move to Trash"; destructive: true }
    IconButton { objectName: "iconButton"; lineIcon: "refresh" }
    SidebarRow { objectName: "sidebarRow"; width: 180; title: "Overview"; lineIcon: "overview" }
    MenuRow { objectName: "menuRow"; width: 180; title: "Open velmora"; lineIcon: "window" }
    SettingsSwitch { objectName: "switch"; label: "Start at login" }
    MenuPicker { objectName: "picker"; title: "Language"; options: [{text: "English", value: "en"}]; value: "en" }
}
)",
                       {400, 400});
  // In the order of the column above, because one Tab is pressed per name and focus moves from one
  // control to the next. A control added to the scene needs its name at the same place here.
  const QStringList controls{
      "designButton", "destructiveButton", "iconButton", "sidebarRow", "menuRow", "switch", "picker"};
  const auto ring = [&](const QString& name) {
    // Searched inside the one control, since each of them has a part with this name.
    return scene.item(name)->findChild<QQuickItem*>("focusRing");
  };
  for (const auto& name : controls) {
    SCOPED_TRACE(name.toStdString());
    QTest::keyClick(&scene.window(), Qt::Key_Tab);
    scene.settle();
    // Asserted first: if Tab had gone elsewhere, the checks of the ring would be about the wrong
    // control.
    ASSERT_TRUE(scene.item(name)->hasActiveFocus());
    ASSERT_NE(ring(name), nullptr);
    EXPECT_TRUE(ring(name)->isVisible());
    EXPECT_EQ(ring(name)->property("border").value<QObject*>()->property("color").value<QColor>(),
              QColor("#0A64D8"));
    // The ring lies outside the control, so the control's own look stays.
    EXPECT_LT(ring(name)->mapToScene({0, 0}).x(), scene.item(name)->mapToScene({0, 0}).x());
  }
  // Focus that came with a click shows no ring.
  scene.click(scene.item("designButton"));
  // The same button showed its ring after Tab, so it is the way focus arrived that decides.
  EXPECT_FALSE(ring("designButton")->isVisible());
}

TEST(SelectableTextTest, CtrlCCopiesTheTextSelectedLast) {
  test::QmlScene scene(R"(
Column {
    width: 300
    spacing: 20
    SelectableText { objectName: "first"; width: 300; text: "Alpha beta gamma" }
    SelectableText { objectName: "second"; width: 300; text: "Delta epsilon" }
}
)");
  // Drags along the middle of the line from one pixel inside the left edge to one pixel inside the
  // right, which selects the whole text. The scene is settled afterwards so that the selection is
  // complete when it is read.
  const auto drag = [&](QQuickItem* text) {
    QTest::mousePress(&scene.window(), Qt::LeftButton, {}, scene.at(text, {1, text->height() / 2}));
    QTest::mouseMove(&scene.window(), scene.at(text, {text->width() - 1, text->height() / 2}));
    QTest::mouseRelease(&scene.window(), Qt::LeftButton, {},
                        scene.at(text, {text->width() - 1, text->height() / 2}));
    scene.settle();
  };
  const auto copy = [&] {
    // Cleared first, so that a copy that does nothing returns an empty text and not the one copied
    // before.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(&scene.window(), Qt::Key_C, Qt::ControlModifier);
    scene.settle();
    return QGuiApplication::clipboard()->text();
  };
  auto* first = scene.item("first");
  auto* second = scene.item("second");
  drag(first);
  EXPECT_EQ(first->property("selectedText").toString(), "Alpha beta gamma");
  // Selecting takes no keyboard focus.
  EXPECT_FALSE(first->hasActiveFocus());
  EXPECT_EQ(copy(), "Alpha beta gamma");
  // A selection elsewhere replaces the first one.
  drag(second);
  // With only one selection left, Ctrl+C has one text to copy even though neither item has the
  // focus.
  EXPECT_EQ(first->property("selectedText").toString(), "");
  EXPECT_EQ(copy(), "Delta epsilon");
}

} // namespace
} // namespace velmora

/*
 * Checks the state of a TurnEditor: which turn is open, the lower and upper base turns it covers,
 * its text, and the change signals for them. A turn is opened from a map and closed by setting an
 * invalid turn value.
 */
#include "app/window/detail/TurnEditor.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace velmora {
namespace {

QVariantMap turn(qint64 id, qint64 lower, qint64 upper, const QString& text) {
  return {{"id", id}, {"lower", lower}, {"upper", upper}, {"text", text}};
}

TEST(TurnEditorTest, OpeningSetsTheTurnItsBaseTurnsAndItsText) {
  TurnEditor editor;
  EXPECT_FALSE(editor.turnValue().isValid());
  QSignalSpy turnChanges(&editor, &TurnEditor::turnChanged);
  QSignalSpy textChanges(&editor, &TurnEditor::textChanged);

  editor.open(turn(3, 3, 5, "Hello there"));
  EXPECT_EQ(editor.turn(), 3);
  EXPECT_EQ(editor.lower(), 3);
  EXPECT_EQ(editor.upper(), 5);
  EXPECT_EQ(editor.text(), "Hello there");

  // Another turn replaces the first with its own text; an empty text stays empty.
  editor.setText("typed");
  editor.open(turn(7, 7, 8, ""));
  EXPECT_EQ(editor.turn(), 7);
  EXPECT_EQ(editor.text(), "");
  EXPECT_EQ(turnChanges.size(), 2);
  // Three text changes: the first turn's text, the typed one and the empty one of turn 7.
  EXPECT_EQ(textChanges.size(), 3);
}

TEST(TurnEditorTest, ClosingByHandKeepsTheBaseTurnsAndSignalsOnlyChanges) {
  TurnEditor editor;
  editor.open(turn(0, 0, 2, "a"));
  QSignalSpy turnChanges(&editor, &TurnEditor::turnChanged);
  QSignalSpy baseChanges(&editor, &TurnEditor::baseTurnsChanged);

  editor.setTurnValue(QVariant());
  editor.setText("");
  EXPECT_EQ(editor.turn(), std::nullopt);
  EXPECT_EQ(editor.upper(), 2);
  // Closing again changes nothing and emits nothing, so the two turn signals are the first close
  // and the reopening. The base turns stayed 0 to 2 throughout, hence no signal for them.
  editor.setTurnValue(QVariant());
  editor.open(turn(0, 0, 2, "a"));
  EXPECT_EQ(turnChanges.size(), 2);
  EXPECT_EQ(baseChanges.size(), 0);
  // Turn 0 is a turn, not "none".
  EXPECT_EQ(editor.turnValue(), QVariant(qint64(0)));
}

} // namespace
} // namespace velmora

/*
 * Reads a TextEdit's words and the places of its characters through the item's own invokable
 * methods. The base class supplies caret, selection and length; here offsets become text and
 * screen rectangles, and a screen point becomes an offset.
 */
#include "app/design/ReadingTextAccessible.h"

#include <QQuickItem>
#include <QQuickWindow>

namespace velmora {

QAccessible::Role ReadingTextAccessible::role() const {
  // A role that is not set reads as 0, which is NoRole, and so becomes a paragraph.
  const auto role = static_cast<QAccessible::Role>(accessibleProperty("role").toInt());
  return role == QAccessible::NoRole ? QAccessible::Paragraph : role;
}

QAccessible::State ReadingTextAccessible::state() const {
  auto state = QuickItemAccessible::state();
  state.readOnly = true;
  state.selectableText = true;
  state.multiLine = true;
  return state;
}

QString ReadingTextAccessible::text(int startOffset, int endOffset) const {
  const auto [start, end] = range(startOffset, endOffset);
  QString words;
  QMetaObject::invokeMethod(item(), "getText", Q_RETURN_ARG(QString, words), Q_ARG(int, start),
                            Q_ARG(int, end));
  return words;
}

// The item gives the caret's rectangle, not the character's. With carets at x 40 and 48 on one
// line the character spans 40 to 48; at a line's end the caret's rectangle stands as it is. The
// offset after the last character is still a valid caret position.
QRect ReadingTextAccessible::characterRect(int offset) const {
  if (offset < 0 || offset >= characterCount()) return {};
  QRectF at, after;
  QMetaObject::invokeMethod(item(), "positionToRectangle", Q_RETURN_ARG(QRectF, at), Q_ARG(int, offset));
  QMetaObject::invokeMethod(item(), "positionToRectangle", Q_RETURN_ARG(QRectF, after),
                            Q_ARG(int, offset + 1));
  // A character ends where the next begins on its line.
  if (qFuzzyCompare(after.y(), at.y()) && after.x() > at.x()) at.setRight(after.x());
  return onScreen(at);
}

int ReadingTextAccessible::offsetAtPoint(const QPoint& point) const {
  if (!item()->window()) return -1;
  const auto local = item()->mapFromScene(QPointF(item()->window()->mapFromGlobal(point)));
  // positionAt() gives the nearest position even for a point outside the text, so such a point is
  // turned away first.
  if (!item()->contains(local)) return -1;
  int offset = -1;
  QMetaObject::invokeMethod(item(), "positionAt", Q_RETURN_ARG(int, offset), Q_ARG(qreal, local.x()),
                            Q_ARG(qreal, local.y()));
  return offset;
}

} // namespace velmora

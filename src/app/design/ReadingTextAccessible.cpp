#include "app/design/ReadingTextAccessible.h"

#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>

namespace velmora {

void* ReadingTextAccessible::interface_cast(QAccessible::InterfaceType type) {
  return type == QAccessible::TextInterface ? static_cast<QAccessibleTextInterface*>(this) : nullptr;
}

QAccessible::Role ReadingTextAccessible::role() const {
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

void ReadingTextAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
  const bool selected = selectionIndex == 0 && selectionCount() == 1;
  *startOffset = selected ? item()->property("selectionStart").toInt() : 0;
  *endOffset = selected ? item()->property("selectionEnd").toInt() : 0;
}

int ReadingTextAccessible::selectionCount() const {
  return item()->property("selectionStart").toInt() != item()->property("selectionEnd").toInt() ? 1 : 0;
}

void ReadingTextAccessible::addSelection(int startOffset, int endOffset) {
  setSelection(0, startOffset, endOffset);
}

void ReadingTextAccessible::removeSelection(int selectionIndex) {
  if (selectionIndex == 0) QMetaObject::invokeMethod(item(), "deselect");
}

void ReadingTextAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
  if (selectionIndex != 0) return;
  const int count = characterCount();
  QMetaObject::invokeMethod(item(), "select", Q_ARG(int, std::clamp(startOffset, 0, count)),
                            Q_ARG(int, std::clamp(endOffset, 0, count)));
}

int ReadingTextAccessible::cursorPosition() const { return item()->property("cursorPosition").toInt(); }

void ReadingTextAccessible::setCursorPosition(int position) {
  item()->setProperty("cursorPosition", std::clamp(position, 0, characterCount()));
}

QString ReadingTextAccessible::text(int startOffset, int endOffset) const {
  const int count = characterCount();
  // -1 stands for the end, as the accessibility bus says it.
  const int end = endOffset < 0 ? count : std::min(endOffset, count);
  const int start = std::clamp(startOffset, 0, end);
  QString words;
  QMetaObject::invokeMethod(item(), "getText", Q_RETURN_ARG(QString, words), Q_ARG(int, start),
                            Q_ARG(int, end));
  return words;
}

int ReadingTextAccessible::characterCount() const { return item()->property("length").toInt(); }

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
  if (!item()->contains(local)) return -1;
  int offset = -1;
  QMetaObject::invokeMethod(item(), "positionAt", Q_RETURN_ARG(int, offset), Q_ARG(qreal, local.x()),
                            Q_ARG(qreal, local.y()));
  return offset;
}

QString ReadingTextAccessible::attributes(int, int* startOffset, int* endOffset) const {
  // One run of one look: the text has no attributes of its own.
  *startOffset = 0;
  *endOffset = characterCount();
  return {};
}

} // namespace velmora

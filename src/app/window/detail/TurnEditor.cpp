/*
 * Holds the turn being edited; open() fills it through the setters, each of which returns early on
 * an equal value, so a binding that writes back the same value ends there.
 */
#include "app/window/detail/TurnEditor.h"

namespace velmora {

TurnEditor::TurnEditor(QObject* parent) : QObject(parent) {}

void TurnEditor::setTurn(std::optional<qint64> turn) {
  if (turn == turn_) return;
  turn_ = turn;
  Q_EMIT turnChanged();
}

void TurnEditor::setTurnValue(const QVariant& turn) {
  bool whole = false;
  const auto id = turn.toLongLong(&whole);
  // Zero is a valid id, so a null must be caught here rather than by its converted value.
  const bool number = turn.isValid() && !turn.isNull() && whole;
  setTurn(number ? std::optional(id) : std::nullopt);
}

void TurnEditor::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  Q_EMIT textChanged();
}

void TurnEditor::setBaseTurns(qint64 lower, qint64 upper) {
  if (lower == lower_ && upper == upper_) return;
  // Both bounds are stored before the one signal, so handlers never see a mixed pair.
  lower_ = lower;
  upper_ = upper;
  Q_EMIT baseTurnsChanged();
}

void TurnEditor::open(const QVariantMap& turn) {
  setTurnValue(turn.value("id"));
  setBaseTurns(turn.value("lower").toLongLong(), turn.value("upper").toLongLong());
  setText(turn.value("text").toString());
}

} // namespace velmora

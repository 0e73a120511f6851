#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace velmora {

// The one transcript turn being corrected in a detail view: its id (absent
// while no turn is edited), the base turns that name it to an edit, and the
// text as typed. Each field signals only when it changes. There is no close
// operation: the views set `turn` to absent and `text` to empty.
class TurnEditor : public QObject {
  Q_OBJECT
  QML_ELEMENT
  // A whole number, or undefined while no turn is edited. A variant: any
  // whole number, 0 too, is a turn, QML has no optional number, and the
  // views end an edit by setting it to undefined.
  Q_PROPERTY(QVariant turn READ turnValue WRITE setTurnValue NOTIFY turnChanged)
  Q_PROPERTY(qint64 lower READ lower NOTIFY baseTurnsChanged)
  Q_PROPERTY(qint64 upper READ upper NOTIFY baseTurnsChanged)
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)

public:
  explicit TurnEditor(QObject* parent = nullptr);

  const std::optional<qint64>& turn() const { return turn_; }
  void setTurn(std::optional<qint64> turn);
  qint64 lower() const { return lower_; }
  qint64 upper() const { return upper_; }
  const QString& text() const { return text_; }
  void setText(const QString& text);

  // Starts editing a turn as the detail gives it ({id, lower, upper, text}),
  // replacing any turn being edited.
  Q_INVOKABLE void open(const QVariantMap& turn);

  QVariant turnValue() const { return turn_ ? QVariant(*turn_) : QVariant(); }
  // Anything but a whole number means no turn.
  void setTurnValue(const QVariant& turn);

Q_SIGNALS:
  void turnChanged();
  void baseTurnsChanged();
  void textChanged();

private:
  void setBaseTurns(qint64 lower, qint64 upper);

  std::optional<qint64> turn_;
  qint64 lower_ = 0;
  qint64 upper_ = 0;
  QString text_;
};

} // namespace velmora

#pragma once

#include <QLocale>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <optional>

namespace velmora {

// The numbers of the settings pane as the user reads and types them, in the
// user's locale: whole numbers without grouping ("1500"), hours with at most
// one digit after the decimal separator ("2", "1.5" or "1,5").
class SettingsNumber : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

public:
  using QObject::QObject;

  static QString whole(std::int64_t value, const QLocale& locale);
  // None unless the whole text reads as a whole number; blanks around it are allowed.
  static std::optional<std::int64_t> parseWhole(const QString& text, const QLocale& locale);
  static QString hours(double value, const QLocale& locale);
  // None unless the whole text reads as a finite number.
  static std::optional<double> parseHours(const QString& text, const QLocale& locale);

  // The same in the user's current locale; a text that does not read gives undefined.
  Q_INVOKABLE static QString whole(qint64 value) { return whole(value, QLocale()); }
  Q_INVOKABLE static QVariant parseWhole(const QString& text);
  Q_INVOKABLE static QString hours(double value) { return hours(value, QLocale()); }
  Q_INVOKABLE static QVariant parseHours(const QString& text);
};

} // namespace velmora

/*
 * Turns numbers into text and back through QLocale. The parsers drop blanks at the ends and report
 * failure as an empty optional, which the one-argument overloads hand to QML as an invalid
 * QVariant.
 */
#include "app/window/settings/SettingsNumber.h"

#include <cmath>

namespace velmora {

QString SettingsNumber::whole(std::int64_t value, const QLocale& locale) {
  auto plain = locale;
  // Added to the locale's own options, which stay in force.
  plain.setNumberOptions(plain.numberOptions() | QLocale::OmitGroupSeparator);
  return plain.toString(qint64(value));
}

std::optional<std::int64_t> SettingsNumber::parseWhole(const QString& text, const QLocale& locale) {
  bool ok = false;
  const auto value = locale.toLongLong(text.trimmed(), &ok);
  if (!ok) return std::nullopt;
  return value;
}

QString SettingsNumber::hours(double value, const QLocale& locale) {
  auto text = locale.toString(value, 'f', 1);
  const auto zeroTail = locale.decimalPoint() + locale.zeroDigit();
  // 2.0 gives "2.0" and then "2"; 1.96 rounds to "2.0" first and also ends as "2".
  if (text.endsWith(zeroTail)) text.chop(zeroTail.size());
  return text;
}

std::optional<double> SettingsNumber::parseHours(const QString& text, const QLocale& locale) {
  bool ok = false;
  const auto value = locale.toDouble(text.trimmed(), &ok);
  // QLocale reads "inf" and "nan" successfully, so ok alone would let them through.
  if (!ok || !std::isfinite(value)) return std::nullopt;
  return value;
}

QVariant SettingsNumber::parseWhole(const QString& text) {
  const auto value = parseWhole(text, QLocale());
  return value ? QVariant(qint64(*value)) : QVariant();
}

QVariant SettingsNumber::parseHours(const QString& text) {
  const auto value = parseHours(text, QLocale());
  return value ? QVariant(*value) : QVariant();
}

} // namespace velmora

/*
 * Turns the services' recorded facts into short texts, without keeping any state. Only the time of
 * the last fire depends on a locale and a time zone.
 */
#include "app/services/DeveloperSection.h"

#include "app/values/QtValues.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>

namespace velmora::DeveloperSection {

namespace {
QString timeOfDay(const QDateTime& instant, const std::string& locale, const std::string& timeZone) {
  // The format is null when ICU cannot make one; the scheduler line then shows "last " with no
  // time after it.
  std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createTimeInstance(
      icu::DateFormat::kMedium, locale.empty() ? icu::Locale::getDefault() : icu::Locale(locale.c_str())));
  if (!format) return {};
  // The format takes ownership of the zone, so it is not freed here. ICU answers an identifier it
  // does not know with GMT, not with an error.
  if (!timeZone.empty()) format->adoptTimeZone(icu::TimeZone::createTimeZone(timeZone.c_str()));
  icu::UnicodeString text;
  // UDate counts milliseconds since the epoch, as Qt's value does, so no scaling is needed.
  format->format(UDate(instant.toMSecsSinceEpoch()), text);
  std::string utf8;
  text.toUTF8String(utf8);
  return QString::fromStdString(utf8);
}
} // namespace

QString permissionText(const std::optional<NotificationPermission>& permission) {
  if (!permission) return QStringLiteral("unknown");
  switch (*permission) {
  case NotificationPermission::allowed:
    return QStringLiteral("allowed");
  case NotificationPermission::denied:
    return QStringLiteral("turned off");
  case NotificationPermission::notDetermined:
    return QStringLiteral("not asked yet");
  case NotificationPermission::unavailable:
    return QStringLiteral("unavailable (no notification server)");
  }
  return QStringLiteral("unknown");
}

QString lastActionText(const std::optional<std::string>& lastAction) {
  return lastAction ? QString::fromStdString(*lastAction) : QStringLiteral("none");
}

QString loginItemText(LoginItem::Status status) {
  switch (status) {
  case LoginItem::Status::enabled:
    return QStringLiteral("enabled");
  case LoginItem::Status::notRegistered:
    return QStringLiteral("not registered");
  case LoginItem::Status::requiresApproval:
    return QStringLiteral("needs approval in System Settings");
  case LoginItem::Status::notFound:
    return QStringLiteral("not found");
  }
  return QStringLiteral("not found");
}

QString schedulerLine(const AppServices::SchedulerFacts& facts, const std::string& locale,
                      const std::string& timeZone) {
  QStringList parts{QStringLiteral("Scheduler fired %1 times").arg(facts.fires)};
  if (facts.lastFire) parts << QStringLiteral("last ") + timeOfDay(*facts.lastFire, locale, timeZone);
  if (facts.lastTrigger) parts << QStringLiteral("(%1)").arg(qtText(Scheduler::rawValue(*facts.lastTrigger)));
  // Cut off, not rounded: 90.7 shows as "every 90 s". The 'f' format keeps large values out of
  // exponent notation.
  if (facts.interval)
    parts << QStringLiteral("every %1 s").arg(QString::number(std::trunc(*facts.interval), 'f', 0));
  // The first part is there even before any fire. With 2 fires and only an interval of 60 known,
  // the line reads "Scheduler fired 2 times, every 60 s".
  return parts.join(QStringLiteral(", "));
}

} // namespace velmora::DeveloperSection

#pragma once

#include "app/services/AppServices.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <string>

// The texts of the diagnostics pane's developer section, made from the
// services' facts.
namespace velmora::DeveloperSection {

// After "Notifications: ".
QString permissionText(const std::optional<NotificationPermission>& permission);
// After "Last action: ".
QString lastActionText(const std::optional<std::string>& lastAction);
// After "Login item: ".
QString loginItemText(LoginItem::Status status);
// "Scheduler fired N times", then the time of day of the last fire in the
// locale's medium style, its trigger in brackets and the interval in whole
// seconds, each when known. `locale` and `timeZone` name ICU's; empty means
// the system's.
QString schedulerLine(const AppServices::SchedulerFacts& facts, const std::string& locale = {},
                      const std::string& timeZone = {});

} // namespace velmora::DeveloperSection

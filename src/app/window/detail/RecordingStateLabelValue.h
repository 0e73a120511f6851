#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// After Qt's headers: moc cannot read the standard <concepts> it pulls in otherwise.
#include "core/status/RecordingStateLabel.h"

namespace velmora {

// The state of the open recording's row in the list as the detail's header
// shows it: the text, and the tone by case name ("normal", "active",
// "done", "danger"). Both are empty while the list has no row of it.
struct RecordingStateLabelValue {
  Q_GADGET
  QML_VALUE_TYPE(recordingStateLabel)
  Q_PROPERTY(QString text MEMBER text)
  Q_PROPERTY(QString tone MEMBER tone)

public:
  QString text;
  QString tone;

  static RecordingStateLabelValue of(const RecordingStateLabel& label);

  bool operator==(const RecordingStateLabelValue&) const = default;
};

} // namespace velmora

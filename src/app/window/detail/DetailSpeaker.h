#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// After Qt's headers: moc cannot read the standard <concepts> it pulls in otherwise.
#include "core/status/LocalRecordingDetail.h"

namespace velmora {

// One speaker of the open recording as the views read it: the name empty
// while it has none, the scope by case name ("library" or "recording") and
// the voice sample as a file address, empty without one.
struct DetailSpeaker {
  Q_GADGET
  QML_VALUE_TYPE(detailSpeaker)
  Q_PROPERTY(QString id MEMBER id)
  Q_PROPERTY(QString label MEMBER label)
  Q_PROPERTY(QString name MEMBER name)
  Q_PROPERTY(QString scope MEMBER scope)
  Q_PROPERTY(QUrl sample MEMBER sample)
  Q_PROPERTY(qint64 turns MEMBER turns)

public:
  QString id;
  QString label;
  QString name;
  QString scope;
  QUrl sample;
  qint64 turns = 0;

  static DetailSpeaker of(const LocalRecordingDetail::Speaker& speaker);

  bool operator==(const DetailSpeaker&) const = default;
};

} // namespace velmora

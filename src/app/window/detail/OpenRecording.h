#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// After Qt's headers: moc cannot read the standard <concepts> it pulls in otherwise.
#include "app/window/detail/DetailSpeaker.h"
#include "core/status/LocalRecordingDetail.h"

namespace velmora {

// The detail of the recording open in the detail view as the views read
// it: paths as file addresses, empty when the file is not there, and absent
// texts empty. The transcript's turns and the summary's blocks are not
// here: list views read them row by row (TurnListModel, SummaryBlockList).
class OpenRecording : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the recording detail model")

  Q_PROPERTY(QString id READ id NOTIFY changed)
  Q_PROPERTY(QUrl folder READ folder NOTIFY changed)
  // RFC 3339.
  Q_PROPERTY(QString startAt READ startAt NOTIFY changed)
  Q_PROPERTY(qint64 durationMs READ durationMs NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QUrl audio READ audio NOTIFY changed)
  Q_PROPERTY(QUrl video READ video NOTIFY changed)
  // The file played is the video, so its picture shows.
  Q_PROPERTY(bool mediaIsPicture READ mediaIsPicture NOTIFY changed)
  // In order of first spoken word.
  Q_PROPERTY(QList<velmora::DetailSpeaker> speakers READ speakers NOTIFY changed)
  // The summary, and with it its Markdown, is there to show.
  Q_PROPERTY(bool hasSummary READ hasSummary NOTIFY changed)
  Q_PROPERTY(QString summaryMarkdown READ summaryMarkdown NOTIFY changed)
  Q_PROPERTY(QUrl oversizedSummary READ oversizedSummary NOTIFY changed)
  Q_PROPERTY(bool transcriptChangedSinceSummary READ transcriptChangedSinceSummary NOTIFY changed)
  // The origin line; empty for Plaud recordings.
  Q_PROPERTY(QString origin READ origin NOTIFY changed)
  Q_PROPERTY(bool isFromPlaud READ isFromPlaud NOTIFY changed)

public:
  using QObject::QObject;

  void show(const LocalRecordingDetail& detail);

  QString id() const;
  QUrl folder() const;
  QString startAt() const;
  qint64 durationMs() const { return qint64(detail_.durationMs); }
  QString title() const;
  QUrl audio() const;
  QUrl video() const;
  bool mediaIsPicture() const { return detail_.media().picture; }
  QList<DetailSpeaker> speakers() const;
  bool hasSummary() const { return detail_.summary.has_value(); }
  QString summaryMarkdown() const;
  QUrl oversizedSummary() const;
  bool transcriptChangedSinceSummary() const { return detail_.transcriptChangedSinceSummary; }
  QString origin() const;
  bool isFromPlaud() const { return detail_.isFromPlaud; }

Q_SIGNALS:
  void changed();

private:
  LocalRecordingDetail detail_;
};

} // namespace velmora

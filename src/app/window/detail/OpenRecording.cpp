/*
 * Holds a copy of the open recording's detail and converts its fields for the views on each read.
 * Since show replaces the whole copy, a single changed signal serves all the properties.
 */
#include "app/window/detail/OpenRecording.h"

#include "app/model/ObservedField.h"
#include "app/values/QtValues.h"

namespace velmora {
void OpenRecording::show(const LocalRecordingDetail& detail) {
  // An equal detail is dropped without a signal, so reading an unchanged recording again does not
  // make the views rebuild.
  if (assignChanged(detail_, detail)) Q_EMIT changed();
}

QString OpenRecording::id() const { return qtText(detail_.id); }
QUrl OpenRecording::folder() const { return qtFileUrl(detail_.folder); }
QString OpenRecording::startAt() const { return qtText(detail_.startAt.rfc3339()); }
QString OpenRecording::title() const { return qtOptionalText(detail_.title); }
QUrl OpenRecording::audio() const { return qtFileUrl(detail_.audio); }
QUrl OpenRecording::video() const { return qtFileUrl(detail_.video); }

// Builds a new list on every call, in the order the detail holds its speakers.
QList<DetailSpeaker> OpenRecording::speakers() const {
  QList<DetailSpeaker> speakers;
  for (const auto& speaker : detail_.speakers) speakers.append(DetailSpeaker::of(speaker));
  return speakers;
}

QString OpenRecording::summaryMarkdown() const { return qtOptionalText(detail_.summaryMarkdown); }
QUrl OpenRecording::oversizedSummary() const { return qtFileUrl(detail_.oversizedSummary); }
QString OpenRecording::origin() const { return qtOptionalText(detail_.origin()); }

} // namespace velmora

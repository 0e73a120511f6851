/*
 * Mirrors the recorder's state in fields that QML observes, and passes QML's calls on to the
 * recorder. Each refresh() compares the recorder's present values with those kept and signals just
 * the differences.
 */
#include "app/model/RecorderView.h"

#include "app/model/ObservedField.h"
#include "app/model/ViewSlot.h"
#include "app/values/QtValues.h"

namespace velmora {

namespace {

// Compares with each case's raw value exactly, so a different letter case finds nothing.
std::optional<RecordingEnd> recordingEnd(const QString& name) {
  for (const auto end : allRecordingEnds)
    if (qtText(rawValue(end)) == name) return end;
  return std::nullopt;
}

} // namespace

RecorderView::RecorderView(AppRecorder& recorder, QObject* parent) : QObject(parent), recorder_(recorder) {
  // Fills the fields at once, so the first readers need not wait for a change.
  refresh();
}

void RecorderView::stop(const QString& end) {
  if (const auto reason = recordingEnd(end)) recorder_.stop(*reason, [] {});
}

void RecorderView::refresh() {
  if (assignChanged(text_, recorder_.text())) {
    // The view is replaced before the signal, so that whoever reads `text` on hearing it gets the
    // new one. An equal text keeps the old view.
    replaceView(textView_, viewOf<RecorderTextView>(text_, this));
    Q_EMIT textChanged();
  }
  if (assignChanged(isStarting_, recorder_.isStarting())) Q_EMIT isStartingChanged();
  if (assignChanged(message_, qtOptionalText(recorder_.message()))) Q_EMIT messageChanged();
  if (assignChanged(level_, static_cast<double>(recorder_.level()))) Q_EMIT levelChanged();
}

} // namespace velmora

// The follow-up of job reports and what the views read of the status.
#include "app/model/AppModel.h"

#include "app/model/ObservedField.h"
#include "app/model/QtValues.h"
#include "core/status/RetranscribeNote.h"

namespace velmora {

// A cancelled job gets its fixed note, and one that never started gets none. Success and the
// remaining problems share the last line, where the note is made from the requested IDs and the
// current recordings.
std::optional<std::string> AppModel::retranscribeNoteAfter(const JobReport& report) const {
  if (report.problem) {
    switch (report.problem->kind()) {
    case JobProblem::Kind::cancelled:
      return std::string(RetranscribeNote::cancelled);
    // The job never started.
    case JobProblem::Kind::busy:
    case JobProblem::Kind::locked:
      return std::nullopt;
    default:
      break;
    }
  }
  return note(retranscribeIDs_, recordings());
}

void AppModel::setRetranscribeNote(std::optional<std::string> note) {
  if (assignChanged(retranscribeNote_, std::move(note))) Q_EMIT retranscribeNoteChanged();
}

// Views.

void AppModel::connectDerived() {
  // These signals carry no arguments, so one loop can tie them all to the same slot.
  for (const auto changed :
       {&CoreSession::runningChanged, &CoreSession::progressChanged, &CoreSession::importProgressChanged,
        &CoreSession::warningsChanged, &CoreSession::configChanged, &CoreSession::snapshotChanged})
    connect(&session_, changed, this, &AppModel::updateDerived);
  // Connecting doesn't replay earlier signals, so the first value is worked out here.
  updateDerived();
}

void AppModel::updateDerived() {
  // Kept for comparison: progress can signal many times while the reason stays the same, and the
  // views should hear only of a new text.
  const auto previous = derived_;
  derived_.retranscribeUnavailableReason = qtOptionalText(retranscribeUnavailableReason());
  if (derived_.retranscribeUnavailableReason != previous.retranscribeUnavailableReason)
    Q_EMIT retranscribeUnavailableReasonChanged();
}

// No note reads as an empty text.
QString AppModel::retranscribeNoteText() const { return qtOptionalText(retranscribeNote_); }

} // namespace velmora

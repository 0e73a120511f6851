/*
 * Words the question shown before recordings go to the Trash, choosing singular or plural by the
 * count and adding a Plaud note when asked to.
 */
#include "core/status/DeleteConfirmation.h"

#include <algorithm>

namespace velmora::DeleteConfirmation {

std::string title(std::int64_t count) {
  if (count == 1) return "Move 1 recording to the Trash?";
  return "Move " + std::to_string(count) + " recordings to the Trash?";
}

// An id without a row is passed over, so a selection with no rows gives false.
bool fromPlaud(const std::set<std::string>& ids, const std::vector<RecordingRow>& rows) {
  return std::any_of(rows.begin(), rows.end(),
                     [&](const RecordingRow& row) { return row.isFromPlaud && ids.contains(row.id); });
}

std::string message(std::int64_t count, bool fromPlaud) {
  const bool one = count == 1;
  std::string text =
      one ? "Its folder, with the audio, the transcript and the summary, moves to the Trash; "
            "putting it back from the Trash undoes this."
          : "Their folders, with the audio, the transcripts and the summaries, move to the Trash; "
            "putting them back from the Trash undoes this.";
  // The added sentences begin with a space because they are joined straight onto the first text.
  if (fromPlaud)
    text += one ? " Nothing changes in Plaud, and while the recording is still in Plaud it is not downloaded "
                  "again."
                : " Nothing changes in Plaud, and while the recordings are still in Plaud they are not "
                  "downloaded "
                  "again.";
  return text;
}

} // namespace velmora::DeleteConfirmation

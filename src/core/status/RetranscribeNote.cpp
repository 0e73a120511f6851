/*
 * Looks up each requested ID in a map of the rows' states, counts three outcomes and joins one
 * sentence for each count above zero. A row in state none adds to no count, which is how a fully
 * transcribed selection ends without a note.
 */
#include "core/status/RetranscribeNote.h"

#include "core/status/CountText.h"

#include <array>
#include <map>
#include <utility>

namespace velmora::RetranscribeNote {

std::optional<std::string> of(const std::vector<std::string>& ids, const std::vector<RecordingRow>& rows) {
  std::map<std::string, RecordingRow::State, std::less<>> states;
  // emplace leaves an existing key alone, which is what makes the first of two rows with one ID
  // count.
  for (const auto& row : rows) states.emplace(row.id, row.state);

  std::int64_t failed = 0, missing = 0, queued = 0;
  for (const auto& id : ids) {
    const auto found = states.find(id);
    // The test for end must come first, since found has no state to read when the ID has no row.
    if (found == states.end() || found->second == RecordingRow::State::waiting)
      ++missing;
    else if (found->second == RecordingRow::State::failed)
      ++failed;
    else if (found->second == RecordingRow::State::queued)
      ++queued;
  }

  const std::array<std::pair<std::int64_t, std::string_view>, 3> sentences{{
      {failed, " could not be transcribed (failed); Retry in the menu tries again."},
      {missing, " no longer have a transcript or audio."},
      {queued,
       " stay queued and are transcribed by the next sync; \u201cRemove from queue\u201d takes them out."},
  }};
  std::string note;
  for (const auto& [count, ending] : sentences) {
    if (count == 0) continue;
    if (!note.empty()) note += ' ';
    note += CountText::recordings(count);
    note += ending;
  }
  if (note.empty()) return std::nullopt;
  return note;
}

} // namespace velmora::RetranscribeNote

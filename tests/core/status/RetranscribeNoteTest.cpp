/*
 * Checks the note that RetranscribeNote::of builds from a list of asked-for IDs and a table of
 * recording rows. One table serves all the cases; each case brings its own IDs and the expected
 * note, or nullopt where there is nothing to say.
 */
#include "core/status/RetranscribeNote.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

RecordingRow row(std::string id, RecordingRow::State state) {
  RecordingRow made;
  made.id = std::move(id);
  made.state = state;
  return made;
}

TEST(RetranscribeNoteTest, CountsFailedMissingAndQueuedInThatOrder) {
  using State = RecordingRow::State;
  // No row has the ID "gone", so the cases use it for a recording that is missing. A row in state
  // waiting lands in that same group, while a row in state none adds no sentence.
  const std::vector<RecordingRow> rows{row("done", State::none), row("failed", State::failed),
                                       row("failed2", State::failed), row("queued", State::queued),
                                       row("untranscribed", State::waiting),
                                       // Of two rows with one ID the first counts.
                                       row("done", State::failed)};
  const std::string failedOne =
      "1 recording could not be transcribed (failed); Retry in the menu tries again.";
  const std::string missingOne = "1 recording no longer have a transcript or audio.";
  const std::string queuedOne =
      "1 recording stay queued and are transcribed by the next sync; \u201cRemove from queue\u201d takes "
      "them out.";
  struct Case {
    std::string name;
    std::vector<std::string> ids;
    std::optional<std::string> note;
  };
  // The first case asks for queued, gone, failed, yet its note reads failed, missing, queued: the
  // sentence order is fixed. A group with no recordings leaves its sentence out.
  const std::vector<Case> cases{
      {"one of each, listed in another order",
       {"queued", "gone", "failed"},
       failedOne + " " + missingOne + " " + queuedOne},
      {"all transcribed", {"done", "done"}, std::nullopt},
      {"nothing asked", {}, std::nullopt},
      {"two failed",
       {"failed", "failed2"},
       "2 recordings could not be transcribed (failed); Retry in the menu tries again."},
      {"a row without a transcript counts as missing",
       {"untranscribed", "gone"},
       "2 recordings no longer have a transcript or audio."},
      {"an ID listed twice counts twice",
       {"gone", "gone"},
       "2 recordings no longer have a transcript or audio."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RetranscribeNote::of(c.ids, rows), c.note);
  }
}

} // namespace
} // namespace velmora

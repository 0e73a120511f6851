/*
 * Checks the wording of the questions asked before recordings are deleted or transcribed again,
 * and the rule that makes the second one unavailable. The delete text depends on how many
 * recordings are chosen and on whether one of them comes from Plaud, which is looked up in the
 * rows first. For transcribing again, settings, stored key, model state and a running job are
 * weighed in a fixed order, and the first obstacle found gives the reason.
 */
#include "core/status/DeleteConfirmation.h"
#include "core/status/RetranscribeConfirmation.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

const std::string oneBase =
    "Its folder, with the audio, the transcript and the summary, moves to the Trash; putting "
    "it back from the Trash undoes this.";
const std::string manyBase =
    "Their folders, with the audio, the transcripts and the summaries, move to the Trash; "
    "putting them back from the Trash undoes this.";
// Starts with a space because it is appended directly to the base sentence.
const std::string manyPlaud =
    " Nothing changes in Plaud, and while the recordings are still in Plaud they are not downloaded again.";

// Sets just the two fields that the origin lookup needs; the rest keep their defaults.
RecordingRow row(std::string id, bool fromPlaud) {
  RecordingRow result;
  result.id = std::move(id);
  result.isFromPlaud = fromPlaud;
  return result;
}

TEST(DeleteConfirmationTest, TitlesAndMessagesByCountAndOrigin) {
  EXPECT_EQ(DeleteConfirmation::title(1), "Move 1 recording to the Trash?");
  EXPECT_EQ(DeleteConfirmation::title(2), "Move 2 recordings to the Trash?");
  // Zero takes the plural; 1 alone takes the singular.
  EXPECT_EQ(DeleteConfirmation::title(0), "Move 0 recordings to the Trash?");
  EXPECT_EQ(DeleteConfirmation::message(1, false), oneBase);
  EXPECT_EQ(DeleteConfirmation::message(1, true),
            oneBase +
                " Nothing changes in Plaud, and while the recording is still in Plaud it is not downloaded "
                "again.");

  const std::vector<RecordingRow> rows{row("imported", false), row("plaud", true)};
  // One Plaud recording in the selection is enough to add the Plaud sentence for the whole
  // selection.
  const bool mixed = DeleteConfirmation::fromPlaud({"imported", "plaud"}, rows);
  EXPECT_EQ(DeleteConfirmation::message(2, mixed), manyBase + manyPlaud);
  // An id without a row counts as not from Plaud, and so does an empty selection.
  EXPECT_FALSE(DeleteConfirmation::fromPlaud({"imported", "no-row"}, rows));
  EXPECT_FALSE(DeleteConfirmation::fromPlaud({}, rows));
}

TEST(RetranscribeConfirmationTest, TitleMessageAndLocalCost) {
  EXPECT_EQ(RetranscribeConfirmation::title(1), "Transcribe 1 recording again?");
  EXPECT_EQ(RetranscribeConfirmation::title(0), "Transcribe 0 recordings again?");
  EXPECT_EQ(
      RetranscribeConfirmation::message("S"),
      "S. The current transcripts are overwritten; the estimate is not a guarantee. Corrections and speaker "
      "names you entered for these transcripts are lost. Cancel stops after the current upload; the rest are "
      "not transcribed. Recordings left by the time limit or the balance stay queued and can be removed with "
      "\u201cRemove from queue\u201d.");
  // The estimate does not go below one minute: 0 and 0.25 both give 1, while 1.1 gives 5.
  EXPECT_EQ(RetranscribeConfirmation::localCost(0), "about 1 minute on this computer");
  EXPECT_EQ(RetranscribeConfirmation::localCost(0.25), "about 1 minute on this computer");
  EXPECT_EQ(RetranscribeConfirmation::localCost(1.1), "about 5 minutes on this computer");
}

TEST(RetranscribeConfirmationTest, FirstReasonWins) {
  // Takes just the three settings that the rule reads, so each row below shows all that matters.
  const auto settings = [](bool enabled, ModelProvider engine, bool library) {
    TranscriptionSettings result;
    result.enabled = enabled;
    result.engine = engine;
    result.useSpeakerLibrary = library;
    return result;
  };
  const auto ready = SpeechModelFiles::State::ready();
  const auto libraryOff =
      "\u201cRecognise speakers from the ElevenLabs speaker library\u201d is off in Settings";
  struct Case {
    TranscriptionSettings settings;
    bool keyStored;
    std::optional<SpeechModelFiles::State> model;
    bool busy;
    std::optional<std::string> expected;
  };
  // The first row has several obstacles at once and reports the switched-off transcription. The
  // local engine needs a ready model but no key, so incomplete(2) blocks it and a missing key does
  // not. OpenAI needs a key and ignores the speaker library, whereas for ElevenLabs a switched-off
  // library is reported even before a running job. An empty result means that nothing stands in
  // the way.
  const std::vector<Case> cases = {
      {settings(false, ModelProvider::elevenlabs, false), false, std::nullopt, true,
       "Transcription is off in Settings"},
      {settings(true, ModelProvider::local, true), false, std::nullopt, false,
       "The speech model is not downloaded"},
      {settings(true, ModelProvider::local, true), false, SpeechModelFiles::State::incomplete(2), false,
       "The speech model is not downloaded"},
      {settings(true, ModelProvider::local, true), false, ready, false, std::nullopt},
      {settings(true, ModelProvider::openai, true), false, ready, false, "No OpenAI API key is stored"},
      {settings(true, ModelProvider::openai, false), true, std::nullopt, true, "Another job is running"},
      {settings(true, ModelProvider::elevenlabs, false), true, std::nullopt, true, libraryOff},
      {settings(true, ModelProvider::elevenlabs, true), true, std::nullopt, false, std::nullopt},
  };
  for (std::size_t index = 0; index < cases.size(); ++index) {
    const auto& c = cases[index];
    // The index is printed on failure because two rows expect the same text and two expect none.
    EXPECT_EQ(RetranscribeConfirmation::unavailableReason(c.settings, c.keyStored, c.model, c.busy),
              c.expected)
        << "case " << index;
  }
}

} // namespace
} // namespace velmora

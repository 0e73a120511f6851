#pragma once

#include "core/transcribe/Transcript.h"

#include <string>
#include <string_view>
#include <variant>

namespace velmora {

// A correction the user makes by hand to one recording.
struct RecordingChange {
  // The user's title as typed; an empty text removes it.
  struct Title {
    std::string text;
    bool operator==(const Title&) const = default;
  };
  // A name for an unidentified speaker of this recording; a name that
  // cleans to nothing removes it.
  struct SpeakerName {
    std::string speakerID;
    std::string name;
    bool operator==(const SpeakerName&) const = default;
  };
  // The text of the displayed turn that covers exactly these base turns.
  struct TurnText {
    Transcript::Range turn;
    std::string text;
    bool operator==(const TurnText&) const = default;
  };

  std::variant<Title, SpeakerName, TurnText> value;

  static RecordingChange title(std::string text) { return {Title{std::move(text)}}; }
  static RecordingChange speakerName(std::string speakerID, std::string name) {
    return {SpeakerName{std::move(speakerID), std::move(name)}};
  }
  static RecordingChange turnText(Transcript::Range turn, std::string text) {
    return {TurnText{turn, std::move(text)}};
  }

  // "title", "speaker name" or "turn text".
  std::string_view kind() const;
  // Whether a typed turn text may be saved: not blank.
  static bool canSave(std::string_view turnText);

  bool operator==(const RecordingChange&) const = default;
};

} // namespace velmora

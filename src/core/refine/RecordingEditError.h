/*
 * Gives each way a correction can fail a kind for code to branch on and a sentence to show. The
 * constructor is private, so new errors come from the named factories, which keep kind and
 * sentence paired. Only cannotWrite takes part of its sentence from the caller, because one kind
 * covers several files.
 */
#pragma once

#include "core/foundation/Error.h"

#include <string>

namespace velmora {

// Why a correction was not saved; the description is what users and logs see.
class RecordingEditError : public Error {
public:
  enum class Kind {
    cannotWrite,
    notFound,
    noTranscript,
    unreadable,
    invalidTitle,
    unknownSpeaker,
    unknownTurn,
    blankText
  };

  // `what` is "the manifest", "the corrections", "transcript.md" or "the folder name".
  static RecordingEditError cannotWrite(std::string what);
  static RecordingEditError notFound() {
    return RecordingEditError(Kind::notFound, "the recording is not in the archive");
  }
  static RecordingEditError noTranscript() {
    return RecordingEditError(Kind::noTranscript, "the recording has no transcript");
  }
  static RecordingEditError unreadable() {
    return RecordingEditError(Kind::unreadable, "the stored transcript cannot be read");
  }
  static RecordingEditError invalidTitle() {
    return RecordingEditError(Kind::invalidTitle, "the title is too long");
  }
  static RecordingEditError unknownSpeaker() {
    return RecordingEditError(Kind::unknownSpeaker, "not an unidentified speaker of this transcript");
  }
  static RecordingEditError unknownTurn() {
    return RecordingEditError(Kind::unknownTurn, "not a turn of this transcript");
  }
  static RecordingEditError blankText() {
    return RecordingEditError(Kind::blankText, "the text of a turn is blank");
  }

  Kind kind() const { return kind_; }

  // The kind alone would not tell two failed writes apart: "cannot write the manifest" and "cannot
  // write transcript.md" share cannotWrite and differ only in the description.
  bool operator==(const RecordingEditError& other) const {
    return kind_ == other.kind_ && description() == other.description();
  }

private:
  RecordingEditError(Kind kind, std::string description) : Error(std::move(description)), kind_(kind) {}

  Kind kind_;
};

// `what` completes the sentence, so it is passed with its article where it needs one.
inline RecordingEditError RecordingEditError::cannotWrite(std::string what) {
  return RecordingEditError(Kind::cannotWrite, "cannot write " + what);
}

} // namespace velmora

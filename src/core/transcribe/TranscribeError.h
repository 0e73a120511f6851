#pragma once

#include "core/foundation/Error.h"

#include <string>
#include <vector>

namespace velmora {

// Why a transcription of chosen recordings did not start. Raised before
// anything is stored.
class TranscribeError : public Error {
public:
  enum class Kind { unknownIDs, withoutAudio, noRecordingChosen };

  // "no recording with ID a, b in the archive"
  static TranscribeError unknownIDs(std::vector<std::string> ids);
  // "no audio on disk for recording a, b"
  static TranscribeError withoutAudio(std::vector<std::string> ids);
  // "no recording chosen to transcribe again"
  static TranscribeError noRecordingChosen();

  Kind kind() const { return kind_; }
  const std::vector<std::string>& ids() const { return ids_; }

  bool operator==(const TranscribeError& other) const { return kind_ == other.kind_ && ids_ == other.ids_; }

private:
  TranscribeError(Kind kind, std::string description, std::vector<std::string> ids)
      : Error(std::move(description)), kind_(kind), ids_(std::move(ids)) {}

  Kind kind_;
  std::vector<std::string> ids_;
};

} // namespace velmora

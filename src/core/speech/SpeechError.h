#pragma once

#include "core/foundation/Error.h"
#include "core/foundation/ErrorClass.h"

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

class ModelError;
class ScribeError;

// One failed transcription attempt. Its class, not the engine, decides what
// the pass does next.
struct SpeechFailure {
  // A network that is down costs a recording no attempt; a time-out does.
  static constexpr std::string_view transportFailureCode = "network_error";

  ErrorClass errorClass = ErrorClass::transient;
  // The provider's code, "http_<status>", "network_error", "timeout",
  // "unexpected_response", "local_io_error", ...
  std::string code;
  std::optional<int> status = std::nullopt;
  std::optional<std::string> requestID = std::nullopt;
  std::string description;

  // The audio changed while it was sent: a change in progress that a sync
  // finishes, which says nothing about the recording.
  static constexpr std::string_view audioChangedCode = "audio_changed";

  bool isTransportFailure() const { return code == transportFailureCode; }
  bool isChangeInProgress() const { return code == audioChangedCode; }
  bool operator==(const SpeechFailure&) const = default;
};

// The one error of every speech engine. A cancellation is never converted
// into one: it stays a CancellationError.
class SpeechError : public Error {
public:
  using Class = ErrorClass;

  enum class Kind {
    failed,
    // Raised only by the on-device engine.
    unavailable,
    cannotLoad,
  };

  static SpeechError failed(SpeechFailure failure);
  static SpeechError unavailable();
  static SpeechError cannotLoad();
  // Class, code, status, request ID and description carried over unchanged.
  static SpeechError fromScribe(const ScribeError& error);
  static SpeechError fromModel(const ModelError& error);
  // A local file failure around an upload: transient, "local_io_error".
  static SpeechError io(const std::string& message);
  // The audio file was written to while it was sent: transient, "audio_changed".
  static SpeechError audioChanged();

  Kind kind() const { return kind_; }
  // Present exactly for `failed`.
  const std::optional<SpeechFailure>& failure() const { return failure_; }

  bool operator==(const SpeechError& other) const {
    return kind_ == other.kind_ && failure_ == other.failure_;
  }

private:
  SpeechError(Kind kind, std::string description, std::optional<SpeechFailure> failure)
      : Error(std::move(description)), kind_(kind), failure_(std::move(failure)) {}

  Kind kind_;
  std::optional<SpeechFailure> failure_;
};

} // namespace velmora

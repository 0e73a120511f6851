#pragma once

#include "core/foundation/Error.h"

#include <string>

namespace velmora {

// Every failure of the speech models' folder and download, with a stable code.
class SpeechModelError : public Error {
public:
  enum class Kind {
    network,
    status,
    io,
    unknownModel,
    unexpectedListing,
    sizeMismatch,
    // A received file's content does not match the SHA-256 the hub listed.
    digestMismatch,
    busy
  };

  // The transport's message.
  static SpeechModelError network(std::string message);
  static SpeechModelError status(int httpStatus);
  // One of the fixed messages below; the system's own error is dropped.
  static SpeechModelError io(std::string message);
  static SpeechModelError unknownModel();
  static SpeechModelError unexpectedListing();
  static SpeechModelError sizeMismatch();
  static SpeechModelError digestMismatch();
  static SpeechModelError busy();

  static constexpr std::string_view cannotRemoveFolder = "cannot remove the models folder";
  static constexpr std::string_view cannotWriteList = "cannot write the model's file list";
  static constexpr std::string_view cannotCreateFolder = "cannot create a model folder";
  static constexpr std::string_view cannotReadFile = "cannot read a downloaded file";
  static constexpr std::string_view cannotMoveFile = "cannot move a downloaded file in place";

  Kind kind() const { return kind_; }
  // The message of `network` and `io`; empty for the others.
  const std::string& message() const { return message_; }
  // Only for `status`.
  int httpStatus() const { return httpStatus_; }
  // "network_error", "http_404", "local_io_error", "unknown_model",
  // "unexpected_listing", "size_mismatch", "digest_mismatch" or "busy".
  std::string code() const;

  bool operator==(const SpeechModelError& other) const {
    return kind_ == other.kind_ && message_ == other.message_ && httpStatus_ == other.httpStatus_;
  }

private:
  SpeechModelError(Kind kind, std::string description, std::string message = {}, int httpStatus = 0);

  Kind kind_;
  std::string message_;
  int httpStatus_;
};

} // namespace velmora

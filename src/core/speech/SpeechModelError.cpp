/*
 * Builds the download errors and derives their codes. Each factory fixes the kind and a readable
 * description; only network and io also keep the bare message, and only status keeps a number.
 * Because equality compares kind, message and status, these stored values tell two errors apart.
 */
#include "core/speech/SpeechModelError.h"

#include <fmt/format.h>

namespace velmora {

SpeechModelError::SpeechModelError(Kind kind, std::string description, std::string message, int httpStatus)
    : Error(std::move(description)), kind_(kind), message_(std::move(message)), httpStatus_(httpStatus) {}

SpeechModelError SpeechModelError::network(std::string message) {
  // The message is stored twice: inside the description for reading, and alone for message().
  return {Kind::network, "network error talking to Hugging Face: " + message, message};
}

SpeechModelError SpeechModelError::status(int httpStatus) {
  // The status goes into the text and the field: 404 gives "Hugging Face returned HTTP 404", and
  // code() later forms "http_404".
  return {Kind::status, fmt::format("Hugging Face returned HTTP {}", httpStatus), {}, httpStatus};
}

SpeechModelError SpeechModelError::io(std::string message) {
  return {Kind::io, "i/o error: " + message, message};
}

SpeechModelError SpeechModelError::unknownModel() {
  return {Kind::unknownModel, "the speech model is not one this app knows"};
}

SpeechModelError SpeechModelError::unexpectedListing() {
  return {Kind::unexpectedListing, "unexpected file list from Hugging Face"};
}

SpeechModelError SpeechModelError::sizeMismatch() {
  return {Kind::sizeMismatch, "a downloaded file has the wrong size"};
}

SpeechModelError SpeechModelError::digestMismatch() {
  return {Kind::digestMismatch, "a downloaded file does not match its checksum"};
}

SpeechModelError SpeechModelError::busy() { return {Kind::busy, "another download or job is running"}; }

std::string SpeechModelError::code() const {
  // There is no default case, so a compiler can warn when a new kind has no code.
  switch (kind_) {
  case Kind::network:
    return "network_error";
  case Kind::status:
    return fmt::format("http_{}", httpStatus_);
  case Kind::io:
    return "local_io_error";
  case Kind::unknownModel:
    return "unknown_model";
  case Kind::unexpectedListing:
    return "unexpected_listing";
  case Kind::sizeMismatch:
    return "size_mismatch";
  case Kind::digestMismatch:
    return "digest_mismatch";
  case Kind::busy:
    return "busy";
  }
  return {};
}

} // namespace velmora

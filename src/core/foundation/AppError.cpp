/*
 * Builds the errors of a run through named factories, each fixing the case, the message and the
 * payload that go to the private constructor. outcome() later maps the case alone to the result of
 * the run.
 */
#include "core/foundation/AppError.h"

#include <fmt/format.h>

namespace velmora {

AppError::AppError(Case kind, std::string description, std::string text, int failed)
    : Error(std::move(description)), kind_(kind), text_(std::move(text)), failed_(failed) {}

AppError AppError::unavailable(std::string text) {
  // The text is copied for both arguments: their evaluation order is unspecified, so moving it
  // into one could empty it before the other reads it.
  return AppError(Case::unavailable, "Plaud API unavailable: " + text, text, 0);
}

AppError AppError::partialSync(int failed) {
  // A count of 3 gives "sync finished with 3 failed recording(s)"; the number is also kept for
  // failed().
  return AppError(Case::partialSync, fmt::format("sync finished with {} failed recording(s)", failed), {},
                  failed);
}

AppError AppError::transcriptionIncomplete(std::string text) {
  return AppError(Case::transcriptionIncomplete, "transcription incomplete: " + text, text, 0);
}

AppError AppError::usage(std::string text) { return AppError(Case::usage, text, text, 0); }

AppError AppError::notAuthenticated() {
  return AppError(Case::notAuthenticated, "not authenticated; log in to Plaud", {}, 0);
}

AppError AppError::locked() { return AppError(Case::locked, "another sync is already running", {}, 0); }

std::optional<Outcome> AppError::outcome() const {
  switch (kind_) {
  case Case::unavailable:
    return Outcome::unavailable;
  case Case::partialSync:
    return Outcome::partialSync;
  case Case::transcriptionIncomplete:
    return Outcome::transcriptionIncomplete;
  case Case::usage:
    // A usage error shares the general failure outcome.
    return Outcome::failure;
  case Case::notAuthenticated:
    return Outcome::notAuthenticated;
  case Case::locked:
    return Outcome::locked;
  }
  // Reached only by a value outside the enumeration, so the result is never null.
  return Outcome::failure;
}

} // namespace velmora

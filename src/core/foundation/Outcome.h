#pragma once

#include <array>
#include <exception>
#include <optional>

namespace velmora {

// The result class of a job; the number is the job's exit code and is what
// the state file keeps of the last run.
enum class Outcome : int {
  success = 0,
  failure = 1,
  notAuthenticated = 2,
  unavailable = 3,
  partialSync = 4,
  locked = 5,
  transcriptionIncomplete = 6,
};

inline constexpr std::array<Outcome, 7> allOutcomes{
    Outcome::success,     Outcome::failure, Outcome::notAuthenticated,       Outcome::unavailable,
    Outcome::partialSync, Outcome::locked,  Outcome::transcriptionIncomplete};

constexpr int exitCode(Outcome outcome) { return static_cast<int>(outcome); }

// The outcome of an exit code 0...6; none for any other number.
std::optional<Outcome> outcomeFromExitCode(int code);

// The outcome of a job that ended with this error: the outermost error along
// the chain of wrapped errors that names one, examining at most 64 errors.
// Anything unclassified, a foreign exception included, is a failure.
Outcome outcomeOf(const std::exception_ptr& error);

// A success whose transcription was left incomplete becomes
// transcriptionIncomplete; any other outcome wins over the flag.
Outcome addingTranscription(Outcome outcome, bool incomplete);

} // namespace velmora

/*
 * Maps exit codes and exceptions to job outcomes. For an exception, outcomeOf walks inwards
 * through the wrapped errors, classifying one per step, until one names an outcome.
 */
#include "core/foundation/Outcome.h"

#include "core/foundation/Error.h"

namespace velmora {

namespace {

// Bounds the walk so that a cycle of wrappers, or a very deep chain, ends.
constexpr int examinedErrorBudget = 64;

struct Classification {
  std::optional<Outcome> outcome;
  std::exception_ptr wrapped;
};

// Rethrowing is how the type behind an exception_ptr is found. A result with both members empty
// ends the walk.
Classification classify(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const Error& known) {
    if (auto outcome = known.outcome()) return {outcome, nullptr};
    return {std::nullopt, known.underlyingError()};
  } catch (...) {
    return {};
  }
}

} // namespace

std::optional<Outcome> outcomeFromExitCode(int code) {
  // The range check relies on the outcomes being numbered without gaps from success to
  // transcriptionIncomplete.
  if (code < exitCode(Outcome::success) || code > exitCode(Outcome::transcriptionIncomplete))
    return std::nullopt;
  return static_cast<Outcome>(code);
}

Outcome outcomeOf(const std::exception_ptr& error) {
  auto current = error;
  for (int examined = 0; current && examined < examinedErrorBudget; ++examined) {
    auto classification = classify(current);
    if (classification.outcome) return *classification.outcome;
    current = classification.wrapped;
  }
  return Outcome::failure;
}

Outcome addingTranscription(Outcome outcome, bool incomplete) {
  return outcome == Outcome::success && incomplete ? Outcome::transcriptionIncomplete : outcome;
}

} // namespace velmora

/*
 * Covers how errors become process exit codes. Each Outcome has a number, an AppError names its
 * outcome, and outcomeOf searches a chain of wrapped errors from the outside in for the first one
 * that names any. The chains are built here from exception_ptr values, with ContextError as a
 * neutral layer and two local error classes for wrappers that classify and for chains that loop. A
 * search that finds nothing ends in Outcome::failure.
 */
#include "core/foundation/Outcome.h"
#include "core/foundation/AppError.h"
#include "core/foundation/ContextError.h"

#include <gtest/gtest.h>

#include <memory>
#include <system_error>

namespace velmora {
namespace {

TEST(OutcomeTest, ExitCodesFollowTheDeclaredOrder) {
  // The position in this list is the exit code, from 0 for success to 6 for
  // transcriptionIncomplete, so a change of order changes what a calling process sees.
  const Outcome expected[] = {
      Outcome::success,     Outcome::failure, Outcome::notAuthenticated,       Outcome::unavailable,
      Outcome::partialSync, Outcome::locked,  Outcome::transcriptionIncomplete};
  // Stops the test on a mismatch, because the loop indexes expected by positions in allOutcomes.
  ASSERT_EQ(allOutcomes.size(), std::size(expected));
  for (std::size_t code = 0; code < allOutcomes.size(); ++code) {
    EXPECT_EQ(allOutcomes[code], expected[code]);
    EXPECT_EQ(exitCode(allOutcomes[code]), static_cast<int>(code));
    EXPECT_EQ(outcomeFromExitCode(static_cast<int>(code)), allOutcomes[code]);
  }
  // 7 is the first number past the end. An unknown code gives no outcome at all rather than
  // failure.
  EXPECT_EQ(outcomeFromExitCode(7), std::nullopt);
  EXPECT_EQ(outcomeFromExitCode(-1), std::nullopt);
}

TEST(OutcomeTest, AddingIncompleteTranscriptionOnlyChangesASuccess) {
  EXPECT_EQ(addingTranscription(Outcome::success, true), Outcome::transcriptionIncomplete);
  EXPECT_EQ(addingTranscription(Outcome::success, false), Outcome::success);
  // A pass that already has something else to report keeps that outcome; the missing transcription
  // does not replace it.
  EXPECT_EQ(addingTranscription(Outcome::partialSync, true), Outcome::partialSync);
  EXPECT_EQ(addingTranscription(Outcome::failure, true), Outcome::failure);
  EXPECT_EQ(addingTranscription(Outcome::locked, false), Outcome::locked);
}

TEST(AppErrorTest, TextsAndOutcomes) {
  struct Case {
    AppError error;
    const char* description;
    Outcome outcome;
  };
  const Case cases[] = {
      {AppError::unavailable("HTTP 503"), "Plaud API unavailable: HTTP 503", Outcome::unavailable},
      {AppError::partialSync(3), "sync finished with 3 failed recording(s)", Outcome::partialSync},
      {AppError::transcriptionIncomplete("2 waiting"), "transcription incomplete: 2 waiting",
       Outcome::transcriptionIncomplete},
      {AppError::usage("x"), "x", Outcome::failure},
      {AppError::notAuthenticated(), "not authenticated; log in to Plaud", Outcome::notAuthenticated},
      {AppError::locked(), "another sync is already running", Outcome::locked},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.description(), c.description);
    EXPECT_EQ(c.error.outcome(), c.outcome) << c.description;
  }
}

TEST(AppErrorTest, EqualWhenTheSameCaseWithEqualPayloads) {
  EXPECT_EQ(AppError::partialSync(3), AppError::partialSync(3));
  EXPECT_FALSE(AppError::partialSync(3) == AppError::partialSync(4));
  EXPECT_EQ(AppError::usage("a"), AppError::usage("a"));
  EXPECT_FALSE(AppError::usage("a") == AppError::usage("b"));
  // Same text, different case.
  EXPECT_FALSE(AppError::usage("a") == AppError::unavailable("a"));
  EXPECT_EQ(AppError::locked(), AppError::locked());
}

// An error of another subsystem, naming an outcome or none, and optionally
// wrapping another error.
class ClassifiedError : public Error {
public:
  // Leaving out the second argument gives a null pointer, which ends the chain at this error.
  ClassifiedError(std::optional<Outcome> outcome, std::exception_ptr wrapped = nullptr)
      : Error("classified"), outcome_(outcome), wrapped_(std::move(wrapped)) {}
  std::optional<Outcome> outcome() const override { return outcome_; }
  std::exception_ptr underlyingError() const override { return wrapped_; }

private:
  std::optional<Outcome> outcome_;
  std::exception_ptr wrapped_;
};

// E is deduced from the static type of the argument, so pass the concrete error: through a
// reference to a base class it would be sliced and lose its overrides.
template <typename E> std::exception_ptr thrown(E error) { return std::make_exception_ptr(std::move(error)); }

// Builds the chain from the inside out. With contexts at 3 the result holds four errors, three
// contexts around the original; with 0 the original comes back unchanged.
std::exception_ptr wrappedIn(int contexts, std::exception_ptr error) {
  for (int i = 0; i < contexts; ++i) error = thrown(ContextError("step", error));
  return error;
}

TEST(OutcomeOfErrorTest, WalksTheChainFromTheOutsideIn) {
  struct Case {
    const char* name;
    std::exception_ptr error;
    Outcome expected;
  };
  const auto locked = thrown(AppError::locked());
  // The rows cover three situations: an outcome found at some depth, an outer outcome hiding an
  // inner one, and chains that name none. The last group includes a thrown int and a null pointer,
  // which must be accepted and not rethrown blindly.
  const Case cases[] = {
      {"a bare error naming an outcome", locked, Outcome::locked},
      {"wrapped in three contexts", wrappedIn(3, locked), Outcome::locked},
      {"a context over a system error",
       thrown(ContextError("open", thrown(std::system_error(EACCES, std::generic_category())))),
       Outcome::failure},
      {"classifying nothing and wrapping nothing", thrown(ClassifiedError(std::nullopt)), Outcome::failure},
      {"the outermost classifying error wins", thrown(ClassifiedError(Outcome::unavailable, locked)),
       Outcome::unavailable},
      {"no outcome of its own, so the wrapped one decides", thrown(ClassifiedError(std::nullopt, locked)),
       Outcome::locked},
      {"a usage error inside a context", wrappedIn(1, thrown(AppError::usage("bad flag"))), Outcome::failure},
      {"a foreign exception", thrown(std::runtime_error("boom")), Outcome::failure},
      {"not even an exception", thrown(42), Outcome::failure},
      {"no error at all", nullptr, Outcome::failure},
  };
  for (const auto& c : cases) EXPECT_EQ(outcomeOf(c.error), c.expected) << c.name;
}

TEST(OutcomeOfErrorTest, ExaminesAtMostSixtyFourErrors) {
  const auto notAuthenticated = thrown(AppError::notAuthenticated());
  // 63 contexts and the original make 64 errors, so the one that matters is the last to be
  // examined. One more context pushes it to place 65, out of reach.
  EXPECT_EQ(outcomeOf(wrappedIn(63, notAuthenticated)), Outcome::notAuthenticated);
  EXPECT_EQ(outcomeOf(wrappedIn(64, notAuthenticated)), Outcome::failure);
}

// An error whose wrapped error is, in the end, itself.
class LoopingError : public Error {
public:
  // The link is shared because the error must exist before it can point at itself. The test fills
  // the pointer in afterwards, and copies of the error made in between see the change.
  explicit LoopingError(std::shared_ptr<std::exception_ptr> next) : Error("loop"), next_(std::move(next)) {}
  std::exception_ptr underlyingError() const override { return *next_; }

private:
  std::shared_ptr<std::exception_ptr> next_;
};

TEST(OutcomeOfErrorTest, ACycleOfWrappersEndsInFailure) {
  auto next = std::make_shared<std::exception_ptr>();
  auto error = thrown(LoopingError(next));
  *next = error;
  // A search without a bound would never return here, since each step leads back to the same
  // error.
  EXPECT_EQ(outcomeOf(error), Outcome::failure);
  *next = nullptr; // break the cycle so that both are freed
}

} // namespace
} // namespace velmora

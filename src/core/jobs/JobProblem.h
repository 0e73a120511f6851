#pragma once

#include "core/bucket/BucketCheck.h"
#include "core/refine/SummaryUnavailableReason.h"
#include "core/settings/ModelProvider.h"
#include "core/status/JobKind.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace velmora {

// Why a job did not start or did not complete, with the sentence the user
// reads. Two problems are equal when they are the same kind carrying the
// same value.
class JobProblem {
public:
  enum class Kind {
    busy,
    keyRejected,
    storageKeyRefused,
    locked,
    cancelled,
    transcriptionUnavailable,
    invalidKey,
    keyCheckFailed,
    invalidStorageKey,
    storageNotConfigured,
    loginFailed,
    invalidTitle,
    notEnoughSpaceForVideo,
    failed,
    summaryUnavailable,
  };

  // Another job is in the slot; carries its kind.
  static JobProblem busy(JobKind running) { return JobProblem(Kind::busy, running); }
  static JobProblem keyRejected(ModelProvider provider) { return JobProblem(Kind::keyRejected, provider); }
  // The storage key did not pass the check, or could not be stored.
  static JobProblem storageKeyRefused(BucketCheck check) {
    return JobProblem(Kind::storageKeyRefused, std::move(check));
  }
  static JobProblem locked() { return JobProblem(Kind::locked); }
  static JobProblem cancelled() { return JobProblem(Kind::cancelled); }
  static JobProblem transcriptionUnavailable() { return JobProblem(Kind::transcriptionUnavailable); }
  static JobProblem invalidKey() { return JobProblem(Kind::invalidKey); }
  static JobProblem keyCheckFailed() { return JobProblem(Kind::keyCheckFailed); }
  static JobProblem invalidStorageKey() { return JobProblem(Kind::invalidStorageKey); }
  static JobProblem storageNotConfigured() { return JobProblem(Kind::storageNotConfigured); }
  static JobProblem loginFailed() { return JobProblem(Kind::loginFailed); }
  static JobProblem invalidTitle() { return JobProblem(Kind::invalidTitle); }
  static JobProblem notEnoughSpaceForVideo() { return JobProblem(Kind::notEnoughSpaceForVideo); }
  static JobProblem failed() { return JobProblem(Kind::failed); }
  static JobProblem summaryUnavailable(SummaryUnavailableReason reason) {
    return JobProblem(Kind::summaryUnavailable, reason);
  }

  Kind kind() const { return kind_; }
  // The running kind that `busy` carries; none for every other kind.
  std::optional<JobKind> runningKind() const;
  // The provider that `keyRejected` carries; none for every other kind.
  std::optional<ModelProvider> provider() const;
  // The check that `storageKeyRefused` carries; none for every other kind.
  std::optional<BucketCheck> storageCheck() const;
  // The reason that `summaryUnavailable` carries; none for every other kind.
  std::optional<SummaryUnavailableReason> summaryReason() const;

  // The sentence shown to the user.
  std::string description() const;

  bool operator==(const JobProblem&) const = default;

private:
  using Carried = std::variant<std::monostate, JobKind, ModelProvider, BucketCheck, SummaryUnavailableReason>;
  explicit JobProblem(Kind kind, Carried carried = {}) : kind_(kind), carried_(std::move(carried)) {}

  Kind kind_;
  Carried carried_;
};

// A provider's name inside the sentences of the job vocabulary. Fixed here
// rather than taken from the provider's display name, so the local server
// reads "Local".
std::string_view sentenceName(ModelProvider provider);

} // namespace velmora

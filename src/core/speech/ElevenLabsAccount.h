#pragma once

#include "core/foundation/Timestamp.h"
#include "core/settings/BalanceSnapshot.h"
#include "core/settings/RunFailure.h"
#include "core/settings/TranscriptionState.h"
#include "core/speech/ScribeClient.h"

#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace velmora {

// What a run's second try of earlier failed deletions achieved.
struct RemoteDeletionReport {
  std::size_t deleted = 0;
  // One per deletion that failed again, or that can never be sent.
  std::vector<RunFailure> failures;
  bool operator==(const RemoteDeletionReport&) const = default;
};

// The ElevenLabs account operations the transcription pass needs besides
// uploads: the credit balance, and deleting the service's copy of a
// transcript once it is stored here.
class ElevenLabsAccount {
public:
  explicit ElevenLabsAccount(ScribeClient client) : client_(std::move(client)) {}

  // Stores a fresh balance in the state and returns it; none, with a log
  // line and the state untouched, when it cannot be read; none, and none
  // stored, when the answers give no finite balance. Fails only when
  // cancelled.
  std::optional<BalanceSnapshot> readBalance(TranscriptionState& state, Timestamp now,
                                             std::stop_token stop = {}) const;

  // Deletes the service's copy; a transcript the service no longer has
  // counts as deleted. Never throws: a failure, a cancellation included, is
  // logged and returned for the caller's report, and should be queued with
  // TranscriptionState::queueRemoteDeletion so that a later run tries again.
  std::optional<RunFailure> deleteTranscript(const std::string& transcriptionID,
                                             const std::string& recordingID, std::stop_token stop = {}) const;

  // Tries every queued deletion once more, in order; those that fail again
  // stay queued. Stops trying when `stop` is triggered.
  RemoteDeletionReport retryPendingDeletions(TranscriptionState& state, std::stop_token stop = {}) const;

private:
  ScribeClient client_;
};

} // namespace velmora

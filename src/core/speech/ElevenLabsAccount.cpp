/*
 * Reads the credit balance into the transcription state and deletes transcripts held by
 * ElevenLabs, both through the same ScribeClient. Service failures end as log lines and return
 * values; a cancelled balance read is rethrown. retryPendingDeletions sends each entry of the
 * state's queue through deleteTranscript and then replaces the queue with what is left.
 */
#include "core/speech/ElevenLabsAccount.h"

#include "core/foundation/CancellationError.h"
#include "core/foundation/Log.h"
#include "core/foundation/ServiceIdentifier.h"
#include "core/speech/ScribeError.h"

#include <fmt/format.h>

namespace velmora {

namespace {

constexpr int notFound = 404;

// An exception_ptr cannot be inspected directly, so it is rethrown here to reach the status. An
// exception of another type counts as a real failure.
bool isNotFound(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const ScribeError& error) {
    return error.status() == notFound;
  } catch (...) {
    return false;
  }
}

} // namespace

std::optional<BalanceSnapshot> ElevenLabsAccount::readBalance(TranscriptionState& state, Timestamp now,
                                                              std::stop_token stop) const {
  std::optional<Balance> balance;
  try {
    balance = client_.balance(now, std::move(stop));
  } catch (...) {
    const auto failure = std::current_exception();
    // Checked before logging, so a stopped run is not recorded as a failed balance read. The bare
    // throw works only inside this handler.
    if (isCancellation(failure)) throw;
    const auto fields = ScribeFailureFields::of(failure);
    Log::transcribe().error("cannot read the ElevenLabs balance (status {}, code {}, request id {})",
                            pub(fields.status), pub(fields.code), pub(fields.requestID));
    return std::nullopt;
  }
  if (!balance) {
    // The stored figure is dropped too: no balance is shown rather than an old or made-up one.
    Log::transcribe().error("the ElevenLabs balance cannot be computed from the service's answers");
    state.balance = std::nullopt;
    return std::nullopt;
  }
  Log::transcribe().info("balance read: {} hours (usage known: {})",
                         pub(fmt::format("{:.1f}", balance->hours)),
                         pub(balance->usageKnown ? "true" : "false"));
  // Only the hours, the reading time and the reset are kept; tier and rate are not stored.
  state.balance = balance->snapshot(now);
  return state.balance;
}

std::optional<RunFailure> ElevenLabsAccount::deleteTranscript(const std::string& transcriptionID,
                                                              const std::string& recordingID,
                                                              std::stop_token stop) const {
  try {
    client_.deleteTranscript(transcriptionID, std::move(stop));
    Log::transcribe().info("{}: transcript deleted from ElevenLabs", pub(recordingID));
    return std::nullopt;
  } catch (...) {
    const auto failure = std::current_exception();
    // A copy that is already gone is the wanted end state, so a repeated deletion leaves the queue
    // instead of failing again.
    if (isNotFound(failure)) {
      Log::transcribe().info("{}: transcript no longer at ElevenLabs", pub(recordingID));
      return std::nullopt;
    }
    const auto fields = ScribeFailureFields::of(failure);
    Log::transcribe().error(
        "{}: cannot delete the transcript from ElevenLabs (status {}, code {}, request id {})",
        pub(recordingID), pub(fields.status), pub(fields.code), pub(fields.requestID));
    return RunFailure{recordingID, "cannot delete the transcript from ElevenLabs: " + describeError(failure)};
  }
}

RemoteDeletionReport ElevenLabsAccount::retryPendingDeletions(TranscriptionState& state,
                                                              std::stop_token stop) const {
  RemoteDeletionReport report;
  std::vector<RemoteDeletion> stillPending;
  for (auto& deletion : state.pendingRemoteDeletions) {
    // Entries not yet tried are carried over without a failure. Leaving the loop here would lose
    // them when the queue is replaced below.
    if (stop.stop_requested()) {
      stillPending.push_back(std::move(deletion));
      continue;
    }
    // A stop during this call comes back as a failure. With three sendable entries and a stop
    // during the second, the report holds one deletion and one failure, and two entries stay
    // queued.
    const auto failure = deleteTranscript(deletion.transcriptionID, deletion.recordingID, stop);
    if (!failure) {
      ++report.deleted;
      continue;
    }
    report.failures.push_back(*failure);
    // An identifier that can never be sent would fail on every run.
    if (isSafePathSegment(deletion.transcriptionID)) stillPending.push_back(std::move(deletion));
  }
  // Assigned after the loop, which iterates over the old queue and moves entries out of it.
  state.pendingRemoteDeletions = std::move(stillPending);
  return report;
}

} // namespace velmora

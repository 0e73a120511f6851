/*
 * Sorts whatever a recording's sync threw into a cloud or an archive failure and keeps the typed
 * error as the cause, from which the outcome and the ended session are later read.
 */
#include "core/sync/SyncExecutionError.h"

#include "core/http/TransportError.h"

namespace velmora {

SyncExecutionError::SyncExecutionError(std::string description, Cause cause)
    : Error(std::move(description)), cause_(std::move(cause)) {}

SyncExecutionError SyncExecutionError::api(PlaudError error) {
  // Read before the move below hands the error over.
  auto description = error.description();
  return SyncExecutionError(std::move(description), std::move(error));
}

SyncExecutionError SyncExecutionError::archive(ArchiveError error) {
  auto description = "archive i/o: " + error.description();
  return SyncExecutionError(std::move(description), std::move(error));
}

SyncExecutionError SyncExecutionError::wrap(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const SyncExecutionError& failure) {
    return failure;
  } catch (const PlaudError& failure) {
    return api(failure);
  } catch (const ArchiveError& failure) {
    return archive(failure);
  } catch (const TransportError& failure) {
    return api(PlaudError::network(failure.message()));
  } catch (...) {
    // Cancellation would also be turned into a failure by this function, so syncRecording rethrows
    // CancellationError before it calls wrap.
    return archive(ArchiveError::wrap(error, "i/o"));
  }
}

std::optional<Outcome> SyncExecutionError::outcome() const {
  if (const auto* error = plaudError()) return error->outcome();
  return std::nullopt;
}

bool SyncExecutionError::isNotAuthenticated() const {
  const auto* error = plaudError();
  return error && error->isNotAuthenticated();
}

} // namespace velmora

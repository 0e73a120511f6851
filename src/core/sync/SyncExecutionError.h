#pragma once

#include "core/archive/ArchiveError.h"
#include "core/foundation/Error.h"
#include "core/plaud/PlaudError.h"

#include <exception>
#include <optional>
#include <variant>

namespace velmora {

// Why one recording of a Plaud pass failed: the cloud or the archive.
class SyncExecutionError : public Error {
public:
  enum class Kind { api, archive };

  static SyncExecutionError api(PlaudError error);
  static SyncExecutionError archive(ArchiveError error);
  // A SyncExecutionError stays as it is; a PlaudError becomes api, an
  // ArchiveError archive, a TransportError api with a network error; anything
  // else archive with the "i/o" form of ArchiveError::wrap.
  static SyncExecutionError wrap(const std::exception_ptr& error);

  Kind kind() const { return cause_.index() == 0 ? Kind::api : Kind::archive; }
  const PlaudError* plaudError() const { return std::get_if<PlaudError>(&cause_); }
  const ArchiveError* archiveError() const { return std::get_if<ArchiveError>(&cause_); }

  // The cloud's outcome for api; none for archive.
  std::optional<Outcome> outcome() const override;
  // The session ended: the pass stops rather than go on.
  bool isNotAuthenticated() const;

  bool operator==(const SyncExecutionError& other) const { return cause_ == other.cause_; }

private:
  using Cause = std::variant<PlaudError, ArchiveError>;
  SyncExecutionError(std::string description, Cause cause);

  Cause cause_;
};

} // namespace velmora

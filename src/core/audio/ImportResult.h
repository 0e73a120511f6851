#pragma once

#include "core/archive/LocalRecording.h"
#include "core/audio/ImportRefusal.h"

#include <optional>
#include <utility>
#include <variant>

namespace velmora {

// What importing one file did: a new recording in the archive, or a refusal
// with its reason (nothing was written then).
class ImportResult {
public:
  static ImportResult stored(LocalRecording recording) { return ImportResult(std::move(recording)); }
  static ImportResult refused(ImportRefusal reason) { return ImportResult(reason); }

  // The new recording; null for a refusal.
  const LocalRecording* recording() const { return std::get_if<LocalRecording>(&value_); }
  // The reason of a refusal; none for a stored file.
  std::optional<ImportRefusal> refusal() const {
    if (const auto* reason = std::get_if<ImportRefusal>(&value_)) return *reason;
    return std::nullopt;
  }

  bool operator==(const ImportResult&) const = default;

private:
  explicit ImportResult(std::variant<LocalRecording, ImportRefusal> value) : value_(std::move(value)) {}

  std::variant<LocalRecording, ImportRefusal> value_;
};

} // namespace velmora

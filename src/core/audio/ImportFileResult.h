#pragma once

#include "core/audio/ImportRefusal.h"
#include "core/audio/ImportResult.h"

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace velmora {

// The outcome of one file of an import job, as the application reports it.
class ImportFileResult {
public:
  // Stored keeps only the new recording's ID.
  explicit ImportFileResult(const ImportResult& result)
      : value_(result.recording() ? Value(result.recording()->manifest.id) : Value(*result.refusal())) {}

  static ImportFileResult stored(std::string id) { return ImportFileResult(Value(std::move(id))); }
  static ImportFileResult refused(ImportRefusal reason) { return ImportFileResult(Value(reason)); }
  // The import of the file ended with an error.
  static ImportFileResult failed() { return ImportFileResult(Value(Failed{})); }

  // The stored recording's ID; none otherwise.
  std::optional<std::string> storedID() const {
    if (const auto* id = std::get_if<std::string>(&value_)) return *id;
    return std::nullopt;
  }
  std::optional<ImportRefusal> refusal() const {
    if (const auto* reason = std::get_if<ImportRefusal>(&value_)) return *reason;
    return std::nullopt;
  }
  bool isFailed() const { return std::holds_alternative<Failed>(value_); }

  bool operator==(const ImportFileResult&) const = default;

private:
  struct Failed {
    bool operator==(const Failed&) const = default;
  };
  using Value = std::variant<std::string, ImportRefusal, Failed>;

  explicit ImportFileResult(Value value) : value_(std::move(value)) {}

  Value value_;
};

} // namespace velmora

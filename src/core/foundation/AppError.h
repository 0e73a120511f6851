#pragma once

#include "core/foundation/Error.h"
#include "core/foundation/Outcome.h"

#include <string>

namespace velmora {

// The errors a run raises itself, each with a fixed text and outcome.
class AppError : public Error {
public:
  enum class Case { unavailable, partialSync, transcriptionIncomplete, usage, notAuthenticated, locked };

  // "Plaud API unavailable: <text>"
  static AppError unavailable(std::string text);
  // "sync finished with <failed> failed recording(s)"
  static AppError partialSync(int failed);
  // "transcription incomplete: <text>"
  static AppError transcriptionIncomplete(std::string text);
  // The text itself.
  static AppError usage(std::string text);
  static AppError notAuthenticated();
  static AppError locked();

  Case kind() const { return kind_; }
  // The text payload; empty for the cases without one.
  const std::string& text() const { return text_; }
  // The count of partialSync; 0 for the other cases.
  int failed() const { return failed_; }

  std::optional<Outcome> outcome() const override;

  bool operator==(const AppError& other) const {
    return kind_ == other.kind_ && text_ == other.text_ && failed_ == other.failed_;
  }

private:
  AppError(Case kind, std::string description, std::string text, int failed);
  Case kind_;
  std::string text_;
  int failed_;
};

} // namespace velmora

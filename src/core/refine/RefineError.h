#pragma once

#include "core/foundation/Error.h"
#include "core/foundation/ErrorClass.h"
#include "core/models/ModelError.h"

#include <optional>
#include <string>

namespace velmora {

// Why one refinement step on one recording failed: the language model, or a
// local file that could not be read, parsed or written. What the pass logs
// and records of a failure is read from here.
class RefineError : public Error {
public:
  static RefineError model(ModelError error);
  // `text` is short and lower-case, e.g. "cannot write summary.md".
  static RefineError io(std::string text);

  // The model's error; none for a local file error.
  const std::optional<ModelError>& modelError() const { return model_; }
  // A local file error counts as transient.
  ErrorClass errorClass() const;
  // "io_error" for a local file error.
  std::string code() const;
  std::optional<int> status() const;
  std::optional<std::string> requestID() const;
  bool isTransportFailure() const;

  bool operator==(const RefineError& other) const;

private:
  RefineError(std::optional<ModelError> model, std::string text, std::string description);

  std::optional<ModelError> model_;
  std::string text_;
};

} // namespace velmora

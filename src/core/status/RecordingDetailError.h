#pragma once

#include "core/foundation/Error.h"

namespace velmora {

// Why a recording's detail cannot be shown; the description is for the user.
class RecordingDetailError : public Error {
public:
  enum class Kind { notFound, noTranscript, unreadable };

  explicit RecordingDetailError(Kind kind);

  Kind kind() const { return kind_; }
  // The recording is gone, so the caller closes the detail instead of
  // showing the error in it.
  bool closesTheDetail() const { return kind_ == Kind::notFound; }

private:
  Kind kind_;
};

} // namespace velmora

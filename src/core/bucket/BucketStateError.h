#pragma once

#include "core/foundation/Error.h"

#include <exception>
#include <filesystem>
#include <string>

namespace velmora {

// A storage state file that cannot be read for a reason that lasts until
// the user acts (no permission, a failing disk, a link loop): the text says
// which file, why, and what to do.
class BucketStateError : public Error {
public:
  BucketStateError(const std::filesystem::path& file, const std::exception_ptr& cause);

  std::exception_ptr underlyingError() const override { return cause_; }

private:
  std::exception_ptr cause_;
};

} // namespace velmora

/*
 * Words the error from the file's path and the description of its cause, and keeps the cause
 * itself for underlyingError() to return.
 */
#include "core/bucket/BucketStateError.h"

#include <fmt/format.h>

namespace velmora {

BucketStateError::BucketStateError(const std::filesystem::path& file, const std::exception_ptr& cause)
    : Error(fmt::format("the storage state file {} cannot be read ({}); make it readable by this user again, "
                        "or move it away to start the storage records afresh",
                        file.string(), describeError(cause))),
      cause_(cause) {}

} // namespace velmora

/*
 * Builds the wrapper's text before either argument is moved into its field.
 */
#include "core/foundation/ContextError.h"

namespace velmora {

ContextError::ContextError(std::string context, std::exception_ptr underlying)
    : Error(context + ": " + describeError(underlying)), context_(std::move(context)),
      underlying_(std::move(underlying)) {}

} // namespace velmora

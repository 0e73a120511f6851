#pragma once

#include <exception>
#include <string>

namespace velmora {

// The one short text of a failed storage operation, for log lines and the
// failures of a pass report. Never fails.
std::string storageFailure(const std::exception_ptr& error);

// A refused key or a missing bucket: the failure ends the phase rather than
// one recording's transfer.
bool concernsTheBucket(const std::exception_ptr& error);

} // namespace velmora

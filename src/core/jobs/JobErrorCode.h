#pragma once

#include <exception>
#include <string>

namespace velmora {

// The short text that the coordinator's log lines give for an error: the
// description of an archive, file-system or audio-decoding error, else the
// name of the error's type (its text may hold what logs must not show).
std::string jobErrorCode(const std::exception_ptr& error);

} // namespace velmora

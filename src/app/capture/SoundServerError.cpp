/*
 * Carries an error code of the sound server's client library together with its description.
 */
#include "app/capture/SoundServerError.h"

#include "app/capture/PulseLibrary.h"

#include <utility>

namespace velmora {

// Asks the client library for the text, so it must be loadable here; otherwise use the other
// constructor.
SoundServerError::SoundServerError(int code) : Error(libpulse().pa_strerror(code)), code_(code) {}

SoundServerError::SoundServerError(int code, std::string description)
    : Error(std::move(description)), code_(code) {}

} // namespace velmora

#include "app/capture/SoundServerError.h"

#include <pulse/error.h>

namespace velmora {

SoundServerError::SoundServerError(int code) : Error(pa_strerror(code)), code_(code) {}

} // namespace velmora

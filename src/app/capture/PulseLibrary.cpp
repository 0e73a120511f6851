/*
 * Loads the library named by `soname` and fills the table by looking each function up under its
 * own member's name.
 */
#include "app/capture/PulseLibrary.h"

namespace velmora {

PulseLibrary::PulseLibrary() {
  const SharedLibrary library(soname);
#define VELMORA_PULSE_RESOLVE(name) name = reinterpret_cast<decltype(name)>(library.symbol(#name));
  VELMORA_PULSE_FUNCTIONS(VELMORA_PULSE_RESOLVE)
#undef VELMORA_PULSE_RESOLVE
}

const PulseLibrary& PulseLibrary::loaded() {
  static const PulseLibrary library;
  return library;
}

} // namespace velmora

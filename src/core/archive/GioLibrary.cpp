/*
 * Fills each function pointer with the library symbol of the same name, all in the constructor, so
 * a GioLibrary that exists is complete.
 */
#include "core/archive/GioLibrary.h"

namespace velmora {

GioLibrary::GioLibrary() {
  const SharedLibrary library(soname);
#define VELMORA_GIO_RESOLVE(name) name = reinterpret_cast<decltype(name)>(library.symbol(#name));
  VELMORA_GIO_FUNCTIONS(VELMORA_GIO_RESOLVE)
#undef VELMORA_GIO_RESOLVE
}

const GioLibrary& GioLibrary::loaded() {
  static const GioLibrary library;
  return library;
}

} // namespace velmora

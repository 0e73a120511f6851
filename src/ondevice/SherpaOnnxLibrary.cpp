/*
 * Fills the table of sherpa-onnx function pointers by looking up each listed name in the private
 * library.
 */
#include "ondevice/SherpaOnnxLibrary.h"

#include "core/foundation/Installation.h"

namespace velmora {

SherpaOnnxLibrary::SherpaOnnxLibrary() {
  const SharedLibrary library(Installation::privateLibrary(VELMORA_SHERPA_ONNX_LIBRARY).string());
#define VELMORA_SHERPA_ONNX_RESOLVE(name) name = reinterpret_cast<decltype(name)>(library.symbol(#name));
  VELMORA_SHERPA_ONNX_FUNCTIONS(VELMORA_SHERPA_ONNX_RESOLVE)
#undef VELMORA_SHERPA_ONNX_RESOLVE
}

const SherpaOnnxLibrary& SherpaOnnxLibrary::loaded() {
  // Threads that arrive together at the first call wait for one construction.
  static const SherpaOnnxLibrary library;
  return library;
}

} // namespace velmora

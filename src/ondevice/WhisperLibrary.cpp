#include "ondevice/WhisperLibrary.h"

#include "core/foundation/Installation.h"

namespace velmora {

WhisperLibrary::WhisperLibrary() {
  // ggml and ggml-base come with it, and their functions are found through it.
  const SharedLibrary library(Installation::privateLibrary(VELMORA_WHISPER_LIBRARY).string());
#define VELMORA_WHISPER_RESOLVE(name) name = reinterpret_cast<decltype(name)>(library.symbol(#name));
  VELMORA_WHISPER_FUNCTIONS(VELMORA_WHISPER_RESOLVE)
#undef VELMORA_WHISPER_RESOLVE
}

const WhisperLibrary& WhisperLibrary::loaded() {
  static const WhisperLibrary library;
  return library;
}

} // namespace velmora

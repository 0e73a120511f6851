#include "core/http/CurlLibrary.h"

#include <string>

namespace velmora {

CurlLibrary::CurlLibrary() {
  const SharedLibrary library(soname);
#define VELMORA_CURL_RESOLVE(name) name = reinterpret_cast<decltype(name)>(library.symbol(#name));
  VELMORA_CURL_FUNCTIONS(VELMORA_CURL_RESOLVE)
#undef VELMORA_CURL_RESOLVE
  // Not thread-safe in every build of curl: here it runs under the guard of
  // the one static that holds this.
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
    throw SharedLibrary::LoadError(std::string("cannot initialise ") + soname);
}

const CurlLibrary& CurlLibrary::loaded() {
  static const CurlLibrary library;
  return library;
}

} // namespace velmora

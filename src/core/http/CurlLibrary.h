#pragma once

#include "core/foundation/SharedLibrary.h"

#include <curl/curl.h>

namespace velmora {

// Every libcurl function the application calls.
#define VELMORA_CURL_FUNCTIONS(FUNCTION)                                                                     \
  FUNCTION(curl_easy_cleanup)                                                                                \
  FUNCTION(curl_easy_getinfo)                                                                                \
  FUNCTION(curl_easy_init)                                                                                   \
  FUNCTION(curl_easy_perform)                                                                                \
  FUNCTION(curl_easy_reset)                                                                                  \
  FUNCTION(curl_easy_setopt)                                                                                 \
  FUNCTION(curl_free)                                                                                        \
  FUNCTION(curl_global_init)                                                                                 \
  FUNCTION(curl_slist_append)                                                                                \
  FUNCTION(curl_slist_free_all)                                                                              \
  FUNCTION(curl_url)                                                                                         \
  FUNCTION(curl_url_cleanup)                                                                                 \
  FUNCTION(curl_url_get)                                                                                     \
  FUNCTION(curl_url_set)

// libcurl, loaded the first time a request is made: it brings in a dozen
// libraries of its own (TLS, HTTP/2, IDN, LDAP, SSH, ...), whose loading would
// otherwise be paid by each launch, also by one that makes no request.
// curl's global initialisation runs once, with the load, before any handle.
class CurlLibrary {
public:
  // The soname of every libcurl of the installed headers' major version.
  static constexpr const char* soname = "libcurl.so.4";

#define VELMORA_CURL_MEMBER(name) decltype(&::name) name = nullptr;
  VELMORA_CURL_FUNCTIONS(VELMORA_CURL_MEMBER)
#undef VELMORA_CURL_MEMBER

  // Loaded once for the process; a failed load (SharedLibrary::LoadError)
  // is tried again at the next call.
  static const CurlLibrary& loaded();

private:
  CurlLibrary();
};

// Shorthand for the call sites.
inline const CurlLibrary& libcurl() { return CurlLibrary::loaded(); }

} // namespace velmora

/*
 * Reaches whisper.cpp and ggml through function pointers looked up at run time rather than linked.
 * One macro list names the functions and is expanded twice: here to declare a pointer for each
 * name, and in the constructor to fill it with the library's symbol of that name. A function added
 * to the list is therefore declared and resolved with no other change. Callers go through
 * loaded(), which builds the shared instance on first use.
 */
#pragma once

#include "core/foundation/SharedLibrary.h"

#include <ggml-backend.h>
#include <ggml.h>
#include <whisper.h>

namespace velmora {

// Every function of whisper.cpp and ggml that the recogniser calls.
#define VELMORA_WHISPER_FUNCTIONS(FUNCTION)                                                                  \
  FUNCTION(whisper_log_set)                                                                                  \
  FUNCTION(whisper_context_default_params)                                                                   \
  FUNCTION(whisper_init_from_file_with_params)                                                               \
  FUNCTION(whisper_free)                                                                                     \
  FUNCTION(whisper_full_default_params)                                                                      \
  FUNCTION(whisper_full)                                                                                     \
  FUNCTION(whisper_full_lang_id)                                                                             \
  FUNCTION(whisper_lang_str)                                                                                 \
  FUNCTION(whisper_token_eot)                                                                                \
  FUNCTION(whisper_full_n_segments)                                                                          \
  FUNCTION(whisper_full_n_tokens)                                                                            \
  FUNCTION(whisper_full_get_token_data)                                                                      \
  FUNCTION(whisper_full_get_token_text)                                                                      \
  FUNCTION(ggml_backend_load_all_from_path)                                                                  \
  FUNCTION(ggml_backend_dev_count)                                                                           \
  FUNCTION(ggml_blck_size)                                                                                   \
  FUNCTION(ggml_type_size)

// whisper.cpp with ggml, loaded the first time a recogniser is loaded: a
// launch does not pay for them.
class WhisperLibrary {
public:
// Each pointer takes its type from the library's own header, so calls are checked as if linked:
// whisper_free becomes `decltype(&::whisper_free) whisper_free = nullptr;`. The `::` picks the
// global function, not the member of the same name.
#define VELMORA_WHISPER_MEMBER(name) decltype(&::name) name = nullptr;
  VELMORA_WHISPER_FUNCTIONS(VELMORA_WHISPER_MEMBER)
#undef VELMORA_WHISPER_MEMBER

  // Loaded once for the process; a failed load (SharedLibrary::LoadError)
  // is tried again at the next call.
  static const WhisperLibrary& loaded();

private:
  // Private, so that callers get the table from loaded() with its pointers already filled.
  WhisperLibrary();
};

} // namespace velmora

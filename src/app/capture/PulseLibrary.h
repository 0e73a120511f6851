/*
 * Keeps one list of PulseAudio function names and builds a table of function pointers from it, so
 * that calls go through addresses found at run time. The list is expanded twice: here into one
 * typed member for each name, and in the constructor into one symbol lookup for each. A name added
 * to the list therefore gets both at once, provided an included header declares the function.
 * Callers reach the table through libpulse(), which builds it at the first call and hands out the
 * same const reference afterwards; a call that has to build it can throw, a later one only reads.
 */
#pragma once

#include "core/foundation/SharedLibrary.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/sample.h>
#include <pulse/stream.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>

namespace velmora {

// Every PulseAudio client function the recorder calls.
#define VELMORA_PULSE_FUNCTIONS(FUNCTION)                                                                    \
  FUNCTION(pa_context_connect)                                                                               \
  FUNCTION(pa_context_disconnect)                                                                            \
  FUNCTION(pa_context_errno)                                                                                 \
  FUNCTION(pa_context_get_server_info)                                                                       \
  FUNCTION(pa_context_get_sink_info_by_name)                                                                 \
  FUNCTION(pa_context_get_source_info_by_name)                                                               \
  FUNCTION(pa_context_get_state)                                                                             \
  FUNCTION(pa_context_new)                                                                                   \
  FUNCTION(pa_context_set_state_callback)                                                                    \
  FUNCTION(pa_context_set_subscribe_callback)                                                                \
  FUNCTION(pa_context_subscribe)                                                                             \
  FUNCTION(pa_context_unref)                                                                                 \
  FUNCTION(pa_operation_unref)                                                                               \
  FUNCTION(pa_stream_connect_record)                                                                         \
  FUNCTION(pa_stream_disconnect)                                                                             \
  FUNCTION(pa_stream_drop)                                                                                   \
  FUNCTION(pa_stream_get_state)                                                                              \
  FUNCTION(pa_stream_new)                                                                                    \
  FUNCTION(pa_stream_peek)                                                                                   \
  FUNCTION(pa_stream_readable_size)                                                                          \
  FUNCTION(pa_stream_set_read_callback)                                                                      \
  FUNCTION(pa_stream_set_state_callback)                                                                     \
  FUNCTION(pa_stream_unref)                                                                                  \
  FUNCTION(pa_strerror)                                                                                      \
  FUNCTION(pa_threaded_mainloop_free)                                                                        \
  FUNCTION(pa_threaded_mainloop_get_api)                                                                     \
  FUNCTION(pa_threaded_mainloop_lock)                                                                        \
  FUNCTION(pa_threaded_mainloop_new)                                                                         \
  FUNCTION(pa_threaded_mainloop_signal)                                                                      \
  FUNCTION(pa_threaded_mainloop_start)                                                                       \
  FUNCTION(pa_threaded_mainloop_stop)                                                                        \
  FUNCTION(pa_threaded_mainloop_unlock)                                                                      \
  FUNCTION(pa_threaded_mainloop_wait)                                                                        \
  FUNCTION(pa_usec_to_bytes)

// The PulseAudio client library, loaded when the recorder first reaches the
// sound server: it brings in a dozen libraries of its own (sound file
// formats, codecs, the system log's), whose loading a launch that records
// nothing would otherwise pay.
class PulseLibrary {
public:
  // The soname of every client library of the installed headers' major version.
  static constexpr const char* soname = "libpulse.so.0";

// `decltype` only inspects the type, so naming the function here leaves no reference for the
// linker to resolve. The `::` picks the global function of the PulseAudio header, not the member
// of the same name being declared. For pa_strerror the line becomes `const char*
// (*pa_strerror)(int) = nullptr`, so `libpulse().pa_strerror(code)` reads and is type-checked like
// the direct call. The null lasts only until the constructor body assigns the address it looked
// up.
#define VELMORA_PULSE_MEMBER(name) decltype(&::name) name = nullptr;
  VELMORA_PULSE_FUNCTIONS(VELMORA_PULSE_MEMBER)
#undef VELMORA_PULSE_MEMBER

  // Loaded once for the process; a failed load (SharedLibrary::LoadError)
  // is tried again at the next call.
  static const PulseLibrary& loaded();

private:
  // Private, so that the table is built in loaded(), as a function-local static. The language lets
  // one thread run this constructor while others that arrive meanwhile wait, which is why the
  // first call needs no lock of its own. An exception leaving it means that the static does not
  // count as initialised: the next call starts again with a new table, and a half-filled one is
  // not handed out.
  PulseLibrary();
};

// Shorthand for the call sites.
inline const PulseLibrary& libpulse() { return PulseLibrary::loaded(); }

} // namespace velmora

#pragma once

#include "core/foundation/SharedLibrary.h"

#include <gio/gio.h>

namespace velmora {

// Every GIO and GLib function the application calls (the GObject and GLib
// ones come with GIO, which needs them).
#define VELMORA_GIO_FUNCTIONS(FUNCTION)                                                                      \
  FUNCTION(g_error_free)                                                                                     \
  FUNCTION(g_file_new_for_path)                                                                              \
  FUNCTION(g_file_trash)                                                                                     \
  FUNCTION(g_get_user_data_dir)                                                                              \
  FUNCTION(g_io_error_quark)                                                                                 \
  FUNCTION(g_object_unref)

// GIO, loaded the first time something is moved to the Trash or looked for
// there, its one use: it brings in GObject, libffi and the mount libraries,
// whose loading would otherwise be paid by each launch.
class GioLibrary {
public:
  // The soname of every GIO of the installed headers' major version.
  static constexpr const char* soname = "libgio-2.0.so.0";

#define VELMORA_GIO_MEMBER(name) decltype(&::name) name = nullptr;
  VELMORA_GIO_FUNCTIONS(VELMORA_GIO_MEMBER)
#undef VELMORA_GIO_MEMBER

  // Loaded once for the process; a failed load (SharedLibrary::LoadError)
  // is tried again at the next call.
  static const GioLibrary& loaded();

private:
  GioLibrary();
};

// Shorthand for the call sites.
inline const GioLibrary& gio() { return GioLibrary::loaded(); }

} // namespace velmora

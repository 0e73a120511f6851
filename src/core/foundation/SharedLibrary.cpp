/*
 * Wraps dlopen and dlsym; the handle is never closed, so found symbols outlive this object.
 */
#include "core/foundation/SharedLibrary.h"

#include <dlfcn.h>

namespace velmora {

// RTLD_NOW makes unresolved functions fail here, not at their first call.
SharedLibrary::SharedLibrary(const std::string& name)
    : name_(name), handle_(::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL)) {
  if (handle_ == nullptr) throw LoadError("cannot load " + name);
}

void* SharedLibrary::find(const char* name) const { return ::dlsym(handle_, name); }

void* SharedLibrary::symbol(const char* name) const {
  void* found = find(name);
  if (found == nullptr) throw LoadError(name_ + " lacks " + name);
  return found;
}

} // namespace velmora

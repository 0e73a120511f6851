#pragma once

#include "core/foundation/Error.h"

#include <string>

namespace velmora {

// A shared library loaded while the program runs, for the large ones that
// only some work needs, so that a launch does not pay for them. It stays
// loaded for the life of the process, since what it made may outlive any
// caller.
class SharedLibrary {
public:
  // A library or one of its symbols that cannot be found: an installation
  // without it.
  class LoadError : public Error {
  public:
    using Error::Error;
  };

  // The library of this whole path, or of this file name in the system's
  // folders; throws LoadError.
  explicit SharedLibrary(const std::string& name);

  // The named symbol of the library or of those it needs; null when there is none.
  void* find(const char* name) const;
  // The same; throws LoadError when there is none.
  void* symbol(const char* name) const;

private:
  std::string name_;
  void* handle_;
};

} // namespace velmora

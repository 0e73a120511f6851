/*
 * Compiles a locale into a temporary folder with localedef, points LOCPATH there and switches the
 * whole process to it.
 */
#include "support/ProcessLocale.h"

#include "support/AudioTools.h"

#include <clocale>
#include <cstdlib>
#include <stdexcept>

namespace velmora::test {

ProcessLocale::ProcessLocale(const std::string& name, const std::string& charmap) {
  const auto locale = name + "." + charmap;
  runTool("localedef", {"-i", name, "-f", charmap, (folder_ / locale).string()});
  // The C library looks for locales in LOCPATH at every setlocale.
  ::setenv("LOCPATH", folder_.path().c_str(), 1);
  if (std::setlocale(LC_ALL, locale.c_str()) == nullptr) {
    ::unsetenv("LOCPATH");
    // The destructor does not run when the constructor throws, so LOCPATH has to be unset before
    // this.
    throw std::runtime_error("cannot set the locale " + locale);
  }
}

ProcessLocale::~ProcessLocale() {
  std::setlocale(LC_ALL, "C");
  ::unsetenv("LOCPATH");
}

} // namespace velmora::test

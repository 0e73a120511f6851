/*
 * Gives a file's bytes a second name, by hard link or, when linking fails for whatever reason, by
 * a copy.
 */
#include "core/archive/KeptCopy.h"

#include "core/foundation/Atomic.h"

#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

namespace velmora {

void KeptCopy::keep(const std::filesystem::path& file, const std::filesystem::path& copy,
                    const MoveToTrash& moveToTrash) {
  // lstat also sees a link that leads nowhere. The name must be free before the next step, as link
  // never replaces an entry.
  struct stat left {};
  if (::lstat(copy.c_str(), &left) == 0) moveToTrash(copy);
  if (::link(file.c_str(), copy.c_str()) == 0) return;
  const auto temporary = Atomic::temporaryPath(copy);
  try {
    std::filesystem::copy_file(file, temporary);
    Atomic::syncFile(temporary);
    Atomic::moveIntoPlace(temporary, copy);
  } catch (...) {
    // A failed removal must not hide the error that is thrown on.
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw;
  }
}

} // namespace velmora

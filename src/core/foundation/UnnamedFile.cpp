#include "core/foundation/UnnamedFile.h"

#include "core/foundation/FileSystemError.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace velmora {

namespace {

constexpr mode_t privateMode = 0600;

// What open reports when the kernel (EISDIR) or the file system
// (EOPNOTSUPP) cannot make a file without a name.
bool unnamedFilesUnsupported(int error) { return error == EOPNOTSUPP || error == EISDIR; }

} // namespace

FileDescriptor UnnamedFile::create(const std::filesystem::path& folder, const std::string& fallbackName) {
  FileDescriptor file(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, privateMode));
  if (file.isOpen()) return file;
  if (!unnamedFilesUnsupported(errno)) throw FileSystemError("create", errno);
  return namedThenUnlinked(folder / fallbackName);
}

FileDescriptor UnnamedFile::namedThenUnlinked(const std::filesystem::path& path) {
  FileDescriptor file(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, privateMode));
  if (!file.isOpen()) throw FileSystemError("create", errno);
  if (::unlink(path.c_str()) != 0) throw FileSystemError("unlink", errno);
  return file;
}

} // namespace velmora

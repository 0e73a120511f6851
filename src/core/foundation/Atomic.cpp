#include "core/foundation/Atomic.h"

#include "core/foundation/AtomicSystemCalls.h"
#include "core/foundation/FileContents.h"
#include "core/foundation/FileSystemError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

namespace velmora::Atomic {

namespace {

int openReal(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

int renameNoReplace(const char* from, const char* to) {
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

const SystemCalls realCalls{openReal, ::fchmod, ::write,  ::fsync,
                            ::close,  ::rename, ::unlink, renameNoReplace};

SystemCalls currentCalls = realCalls;

[[noreturn]] void fail(const char* operation, int code) { throw FileSystemError(operation, code); }

std::filesystem::path folderOf(const std::filesystem::path& target) {
  auto folder = target.parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

void writeAll(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    auto written = currentCalls.writeBytes(descriptor, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      fail("write", errno);
    }
    // A regular file never accepts nothing; treat it as an I/O failure rather than spin.
    if (written == 0) fail("write", EIO);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// O_EXCL: a name that already exists is never reused, so a failure here has
// created nothing of ours to remove.
int createTemporaryFile(const std::filesystem::path& temporary, std::optional<mode_t> mode) {
  int descriptor = currentCalls.openFile(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                                         mode.value_or(defaultMode));
  if (descriptor < 0) fail("open", errno);
  return descriptor;
}

// Fills and flushes the new file; the descriptor is closed on every path.
void fillAndClose(int descriptor, const std::function<void(const PieceWriter&)>& fill,
                  std::optional<mode_t> mode) {
  try {
    // The umask narrows the creation mode; an explicit mode must hold exactly.
    if (mode && currentCalls.changeMode(descriptor, *mode) != 0) fail("fchmod", errno);
    fill([descriptor](std::string_view piece) { writeAll(descriptor, piece); });
    if (currentCalls.flush(descriptor) != 0) fail("fsync", errno);
  } catch (...) {
    currentCalls.closeFile(descriptor);
    throw;
  }
  currentCalls.closeFile(descriptor);
}

// None when the file cannot be read, whether opening or reading fails, or
// holds more than `maxBytes`.
std::optional<std::string> readWholeFile(const std::filesystem::path& path, std::size_t maxBytes) {
  try {
    return readFileContents(path, maxBytes);
  } catch (const FileSystemError&) {
    return std::nullopt;
  }
}

} // namespace

const SystemCalls& realSystemCalls() { return realCalls; }
SystemCalls& systemCalls() { return currentCalls; }

std::filesystem::path temporaryPath(const std::filesystem::path& target) {
  std::random_device random;
  auto name = fmt::format(".{}.tmp-{:08x}", target.filename().string(), static_cast<std::uint32_t>(random()));
  return target.parent_path() / name;
}

bool isTemporaryName(std::string_view name) {
  static constexpr std::string_view marker = ".tmp-";
  static constexpr std::size_t digits = 8;
  if (!name.starts_with('.') || name.size() < 1 + marker.size() + digits) return false;
  const auto tail = name.substr(name.size() - digits);
  return name.substr(name.size() - digits - marker.size(), marker.size()) == marker &&
         std::all_of(tail.begin(), tail.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool isTemporaryNameOf(std::string_view name, std::string_view target) {
  return isTemporaryName(name) && name.substr(1).starts_with(target) &&
         name.size() == 1 + target.size() + std::string_view(".tmp-").size() + 8;
}

void moveIntoPlace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (currentCalls.renameFile(from.c_str(), to.c_str()) != 0) fail("rename", errno);
  syncDirectory(folderOf(to));
}

void write(std::string_view bytes, const std::filesystem::path& target, std::optional<mode_t> mode) {
  writePieces(target, mode, [bytes](const PieceWriter& put) { put(bytes); });
}

void writePieces(const std::filesystem::path& target, std::optional<mode_t> mode,
                 const std::function<void(const PieceWriter& put)>& fill) {
  if (auto folder = target.parent_path(); !folder.empty()) std::filesystem::create_directories(folder);
  auto temporary = temporaryPath(target);
  int descriptor = createTemporaryFile(temporary, mode);
  try {
    fillAndClose(descriptor, fill, mode);
    if (currentCalls.renameFile(temporary.c_str(), target.c_str()) != 0) fail("rename", errno);
  } catch (...) {
    currentCalls.unlinkFile(temporary.c_str());
    throw;
  }
  // The new contents are in place; a failure to flush the folder is still reported.
  syncDirectory(folderOf(target));
}

bool writeIfChanged(std::string_view bytes, const std::filesystem::path& target) {
  // A longer file differs anyway.
  auto current = readWholeFile(target, bytes.size());
  if (current && *current == bytes) return false;
  write(bytes, target);
  return true;
}

std::int32_t renameExclusive(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (currentCalls.renameExclusive(from.c_str(), to.c_str()) == 0) return 0;
  // A kernel without the call is a file system without the exclusive rename.
  return errno == ENOSYS ? ENOTSUP : errno;
}

std::int32_t renameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to,
                                    const ExclusiveRename& exclusive) {
  const auto result = exclusive(from, to);
  if (result != ENOTSUP && result != EINVAL) return result;
  struct stat status {};
  if (::stat(to.c_str(), &status) == 0) return EEXIST;
  return currentCalls.renameFile(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void syncFile(const std::filesystem::path& path) {
  // Never waits for a writer where a FIFO stands in for the file.
  int descriptor = currentCalls.openFile(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
  if (descriptor < 0) fail("open", errno);
  int flushed = currentCalls.flush(descriptor);
  int flushError = errno;
  currentCalls.closeFile(descriptor);
  if (flushed != 0) fail("fsync", flushError);
}

void syncDirectory(const std::filesystem::path& path) { syncFile(path); }

} // namespace velmora::Atomic

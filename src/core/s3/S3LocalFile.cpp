#include "core/s3/S3LocalFile.h"

#include "core/foundation/FileDescriptor.h"
#include "core/foundation/FileSystemError.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fmt/format.h>
#include <vector>

namespace velmora::S3LocalFile {

namespace {

constexpr std::size_t pieceSize = 1 << 20;

} // namespace

S3Error ioError(std::string_view operation, int errorNumber) {
  return S3Error::io(fmt::format("{} failed: {}", operation, std::strerror(errorNumber)));
}

std::string sha256(const std::filesystem::path& file) {
  try {
    return Digest::sha256HexOfFile(file);
  } catch (const FileSystemError& error) {
    throw ioError(error.operation(), error.code());
  }
}

std::int64_t size(const std::filesystem::path& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) throw ioError("stat", errno);
  return status.st_size;
}

std::string sha256(const std::filesystem::path& file, std::int64_t offset, std::int64_t length,
                   Digest& whole) {
  const FileDescriptor input(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!input.isOpen()) throw ioError("open", errno);
  auto digest = Digest::sha256();
  std::vector<char> piece(pieceSize);
  for (std::int64_t remaining = length; remaining > 0;) {
    const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(remaining, pieceSize));
    const ssize_t count = ::pread(input.get(), piece.data(), wanted, offset + (length - remaining));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) throw ioError("read", errno);
    if (count == 0) throw S3Error::io("the file is shorter than it was");
    const std::string_view bytes(piece.data(), static_cast<std::size_t>(count));
    digest.update(bytes);
    whole.update(bytes);
    remaining -= count;
  }
  return digest.hexDigest();
}

} // namespace velmora::S3LocalFile

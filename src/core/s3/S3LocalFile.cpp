/*
 * Hashes and measures local files, turning file errors into an S3Error that names the failed
 * operation. The whole-file hash leaves the reading to Digest, while the ranged one reads piece by
 * piece and feeds two digests at once. Ranges hashed in file order into the same `whole` therefore
 * also give the hash of all their bytes together.
 */
#include "core/s3/S3LocalFile.h"

#include "core/foundation/FileContentsReader.h"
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
  try {
    FileContentsReader input(AT_FDCWD, file.c_str(), FileContentsReader::anySize);
    auto digest = Digest::sha256();
    std::vector<char> piece(pieceSize);
    // The position follows from what is left, so a short read is simply continued: with a length
    // of 3 MiB and 1 MiB read, the next read begins at offset + 1 MiB. A length of 0 reads nothing
    // and gives the hash of no bytes.
    for (std::int64_t remaining = length; remaining > 0;) {
      const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(remaining, pieceSize));
      const auto count =
          input.readAt(piece.data(), wanted, static_cast<std::uint64_t>(offset + (length - remaining)));
      // A read of no bytes would leave `remaining` unchanged and the loop endless. `whole` keeps
      // the pieces added before the throw.
      if (count == 0) throw S3Error::io("the file is shorter than it was");
      const std::string_view bytes(piece.data(), count);
      digest.update(bytes);
      whole.update(bytes);
      remaining -= static_cast<std::int64_t>(count);
    }
    return digest.hexDigest();
  } catch (const FileSystemError& error) {
    throw ioError(error.operation(), error.code());
  }
}

} // namespace velmora::S3LocalFile

/*
 * Hashes a file through Digest and turns its FileSystemError into ArchiveError, the type
 * changedSinceManifest catches.
 */
#include "core/archive/Sha256File.h"

#include "core/archive/ArchiveError.h"
#include "core/foundation/Digest.h"
#include "core/foundation/FileSystemError.h"

namespace velmora {

std::string sha256File(const std::filesystem::path& file) {
  try {
    return Digest::sha256HexOfFile(file);
  } catch (const FileSystemError& error) {
    throw ArchiveError::fileSystem(error);
  }
}

} // namespace velmora

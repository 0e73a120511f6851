#include "core/plaud/TokenStore.h"

#include "core/foundation/Atomic.h"
#include "core/foundation/DecodingError.h"
#include "core/foundation/FileContents.h"
#include "core/foundation/SerdeJSON.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace velmora {

namespace {

constexpr mode_t folderMode = 0700;

FileSystemError withPosixCode(std::string operation, const std::exception_ptr& error) {
  return FileSystemError(std::move(operation), posixCode(error).value_or(EIO));
}

// Reads the whole file; none when it does not exist. Every other failure,
// opening included, is reported as "read".
std::optional<std::string> readFile(const std::filesystem::path& path) {
  try {
    return readFileContents(path, FileContents::smallFileLimit);
  } catch (const FileSystemError& error) {
    const bool nothingAtThePath = error.code() == ENOENT || error.code() == ENOTDIR;
    if (error.operation() == "open" && nothingAtThePath) return std::nullopt;
    throw FileSystemError("read", error.code());
  }
}

} // namespace

TokenStoreError::TokenStoreError(Kind kind, std::string description, std::string detail, std::int32_t code)
    : Error(std::move(description)), kind_(kind), detail_(std::move(detail)), code_(code) {}

TokenStoreError TokenStoreError::corrupt(std::string detail) {
  return TokenStoreError(Kind::corrupt, "token file is corrupt: " + detail, detail, 0);
}

TokenStoreError TokenStoreError::fileSystem(FileSystemError cause) {
  return TokenStoreError(Kind::fileSystem, cause.description(), cause.operation(), cause.code());
}

std::optional<TokenSet> TokenStore::load() const {
  std::optional<std::string> bytes;
  try {
    bytes = readFile(url_);
  } catch (const FileSystemError& error) {
    throw TokenStoreError::fileSystem(error);
  }
  if (!bytes) return std::nullopt;
  try {
    return SerdeJSON::decode<TokenSet>(*bytes);
  } catch (...) {
    throw TokenStoreError::corrupt(describeDecodingError(std::current_exception()));
  }
}

void TokenStore::save(const TokenSet& tokens) const {
  const auto folder = url_.has_parent_path() ? url_.parent_path() : std::filesystem::path(".");
  try {
    std::filesystem::create_directories(folder);
  } catch (...) {
    throw TokenStoreError::fileSystem(withPosixCode("mkdir", std::current_exception()));
  }
  if (::chmod(folder.c_str(), folderMode) != 0)
    throw TokenStoreError::fileSystem(FileSystemError("chmod", errno));

  std::string bytes;
  try {
    bytes = SerdeJSON::encodePretty(tokens, false);
  } catch (...) {
    throw TokenStoreError::corrupt("cannot encode the token set");
  }

  try {
    Atomic::write(bytes, url_, Atomic::secretMode);
  } catch (const FileSystemError& error) {
    throw TokenStoreError::fileSystem(error);
  } catch (...) {
    throw TokenStoreError::fileSystem(withPosixCode("write", std::current_exception()));
  }
}

void TokenStore::remove() const {
  if (::unlink(url_.c_str()) != 0 && errno != ENOENT)
    throw TokenStoreError::fileSystem(FileSystemError("unlink", errno));
}

} // namespace velmora

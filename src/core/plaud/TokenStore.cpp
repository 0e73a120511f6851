#include "core/plaud/TokenStore.h"

#include "core/foundation/Atomic.h"
#include "core/foundation/DecodingError.h"
#include "core/foundation/FileContents.h"
#include "core/foundation/SerdeJSON.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

namespace velmora {

namespace {

constexpr mode_t folderMode = 0700;

FileSystemError withPosixCode(std::string operation, const std::exception_ptr& error) {
  return FileSystemError(std::move(operation), posixCode(error).value_or(EIO));
}

// Reads the whole file; none when it does not exist, a file in the place of
// its folder included. Every other failure, opening included, is reported as "read".
std::optional<std::string> readFile(const std::filesystem::path& path) {
  try {
    return readFileContentsIfPresent(path, FileContents::smallFileLimit);
  } catch (const FileSystemError& error) {
    if (error.operation() == "open" && error.code() == ENOTDIR) return std::nullopt;
    throw FileSystemError("read", error.code());
  }
}

// Refreshed tokens that their file could not take, by file, and the lock
// that serialises every call on token files.
struct KeptTokens {
  struct Entry {
    TokenSet replaced;
    TokenSet tokens;
  };
  std::mutex mutex;
  std::map<std::filesystem::path, Entry> entries;
};

KeptTokens& keptTokens() {
  static KeptTokens instance;
  return instance;
}

// One key for every spelling of the same path.
std::filesystem::path keyOf(const std::filesystem::path& url) {
  std::error_code error;
  const auto absolute = std::filesystem::absolute(url, error);
  return (error ? url : absolute).lexically_normal();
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
  std::lock_guard lock(keptTokens().mutex);
  return settleKept(read());
}

void TokenStore::save(const TokenSet& tokens) const {
  std::lock_guard lock(keptTokens().mutex);
  write(tokens);
  keptTokens().entries.erase(keyOf(url_));
}

void TokenStore::saveRefreshed(const TokenSet& refreshed, const TokenSet& replaced) const {
  auto& kept = keptTokens();
  std::lock_guard lock(kept.mutex);
  const auto key = keyOf(url_);
  try {
    write(refreshed);
    kept.entries.erase(key);
  } catch (const TokenStoreError&) {
    // A refresh of tokens that were themselves kept still stands in for
    // what the file holds.
    const auto found = kept.entries.find(key);
    if (found != kept.entries.end() && found->second.tokens == replaced)
      found->second.tokens = refreshed;
    else
      kept.entries.insert_or_assign(key, KeptTokens::Entry{replaced, refreshed});
    throw;
  }
}

bool TokenStore::saveKept() const {
  auto& kept = keptTokens();
  std::lock_guard lock(kept.mutex);
  const auto key = keyOf(url_);
  if (!kept.entries.contains(key)) return true;
  try {
    settleKept(read());
  } catch (const TokenStoreError&) {
    return false; // unreadable now: whether they may be written is decided later
  }
  return !kept.entries.contains(key);
}

void TokenStore::remove() const {
  std::lock_guard lock(keptTokens().mutex);
  keptTokens().entries.erase(keyOf(url_));
  if (::unlink(url_.c_str()) != 0 && errno != ENOENT)
    throw TokenStoreError::fileSystem(FileSystemError("unlink", errno));
}

// With the lock held: the tokens that the file stands for. Kept tokens are
// written when the file still holds the ones they replaced; any other content
// of the file, or none, ends them.
std::optional<TokenSet> TokenStore::settleKept(const std::optional<TokenSet>& onDisk) const {
  auto& kept = keptTokens();
  const auto found = kept.entries.find(keyOf(url_));
  if (found == kept.entries.end()) return onDisk;
  if (onDisk != found->second.replaced) {
    kept.entries.erase(found);
    return onDisk;
  }
  const auto tokens = found->second.tokens;
  try {
    write(tokens);
    kept.entries.erase(found);
  } catch (const TokenStoreError&) {
    // still kept; the next call tries again
  }
  return tokens;
}

std::optional<TokenSet> TokenStore::read() const {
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

void TokenStore::write(const TokenSet& tokens) const {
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
    bytes = SerdeJSON::encodePretty(tokens);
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

} // namespace velmora

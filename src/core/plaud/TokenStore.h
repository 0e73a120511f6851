#pragma once

#include "core/foundation/Error.h"
#include "core/foundation/FileSystemError.h"
#include "core/plaud/TokenSet.h"

#include <filesystem>
#include <optional>
#include <string>

namespace velmora {

// The error of the token file: its content is unreadable, or a system call failed.
class TokenStoreError : public Error {
public:
  enum class Kind { corrupt, fileSystem };

  static TokenStoreError corrupt(std::string detail);
  static TokenStoreError fileSystem(FileSystemError cause);

  Kind kind() const { return kind_; }
  // For corrupt, the detail; for fileSystem, the system call's name.
  const std::string& detail() const { return detail_; }
  // The POSIX error number of a fileSystem error; 0 for corrupt.
  std::int32_t code() const { return code_; }
  bool operator==(const TokenStoreError& other) const {
    return kind_ == other.kind_ && detail_ == other.detail_ && code_ == other.code_;
  }

private:
  TokenStoreError(Kind kind, std::string description, std::string detail, std::int32_t code);
  Kind kind_;
  std::string detail_;
  std::int32_t code_;
};

// "tokens.json": pretty JSON without a final line feed, mode 0600, in a
// folder of mode 0700. Keeps nothing in memory; every call goes to the file.
class TokenStore {
public:
  explicit TokenStore(std::filesystem::path url) : url_(std::move(url)) {}

  const std::filesystem::path& url() const { return url_; }

  // None when there is no token file. Throws TokenStoreError.
  std::optional<TokenSet> load() const;
  // Throws TokenStoreError.
  void save(const TokenSet& tokens) const;
  // A missing file is no failure. Throws TokenStoreError.
  void remove() const;

  bool operator==(const TokenStore&) const = default;

private:
  std::filesystem::path url_;
};

} // namespace velmora

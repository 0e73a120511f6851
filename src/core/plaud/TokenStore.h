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
// folder of mode 0700. Every call goes to the file, with one exception: the
// service spends the old refresh token when it hands out new tokens, so
// refreshed tokens that the file cannot take are kept in this process in
// place of the tokens they replaced. Later calls on the same file write them
// as soon as it takes them, and drop them once the file holds anything else:
// a logout or a new login came meanwhile. Calls on token files are serialised
// within the process.
class TokenStore {
public:
  explicit TokenStore(std::filesystem::path url) : url_(std::move(url)) {}

  const std::filesystem::path& url() const { return url_; }

  // None when there is no token file. Tokens kept for the file are answered
  // in place of the ones they replaced, and written first when the file can
  // take them now. Throws TokenStoreError.
  std::optional<TokenSet> load() const;
  // Throws TokenStoreError. Once written, the tokens replace any kept ones.
  void save(const TokenSet& tokens) const;
  // Saves tokens that a refresh of `replaced` obtained. When the file cannot
  // take them they are kept, and the error is thrown.
  void saveRefreshed(const TokenSet& refreshed, const TokenSet& replaced) const;
  // Writes the tokens kept for the file when it can take them now; false
  // while they are still kept unsaved. Never throws.
  bool saveKept() const;
  // A missing file is no failure. Drops kept tokens. Throws TokenStoreError.
  void remove() const;

  bool operator==(const TokenStore&) const = default;

private:
  std::optional<TokenSet> read() const;
  void write(const TokenSet& tokens) const;
  std::optional<TokenSet> settleKept(const std::optional<TokenSet>& onDisk) const;

  std::filesystem::path url_;
};

} // namespace velmora

#pragma once

#include "core/foundation/APIKey.h"
#include "core/foundation/Error.h"

#include <filesystem>
#include <optional>
#include <string>

namespace velmora {

// Why a key file could not be read, written or removed. Its text never holds
// the key, nor the file's content.
class KeyStoreError : public Error {
public:
  enum class Kind { invalidKey, io, notText };

  static KeyStoreError invalidKey(APIKey::ParseError::Kind reason);
  static KeyStoreError io(std::string message);
  static KeyStoreError notText();

  Kind kind() const { return kind_; }
  // The reason of invalidKey.
  APIKey::ParseError::Kind reason() const { return reason_; }

  bool operator==(const KeyStoreError& other) const {
    return kind_ == other.kind_ && reason_ == other.reason_ && description() == other.description();
  }

private:
  KeyStoreError(Kind kind, std::string description) : Error(std::move(description)), kind_(kind) {}
  Kind kind_;
  APIKey::ParseError::Kind reason_ = APIKey::ParseError::Kind::empty;
};

// One API key in one file: the key and one line feed, UTF-8, mode 0600,
// written atomically so a reader sees the old key or the new one. Every
// provider's key file goes through it. It never shows the path or the key.
class KeyStore {
public:
  explicit KeyStore(std::filesystem::path url) : url_(std::move(url)) {}

  const std::filesystem::path& url() const { return url_; }
  static std::string description() { return "KeyStore"; }

  // None when there is no file; surrounding white space is trimmed before
  // the key is checked. Never changes the file.
  std::optional<APIKey> load() const;
  // Creates the folder when missing; a failure leaves the earlier file.
  void save(const APIKey& key) const;
  // Whether a file was removed.
  bool remove() const;

  bool operator==(const KeyStore&) const = default;

  // A test's value dump shows the type only.
  friend void PrintTo(const KeyStore& store, std::ostream* stream);

private:
  std::filesystem::path url_;
};

} // namespace velmora

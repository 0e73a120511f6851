#pragma once

#include "core/foundation/Error.h"
#include "core/s3/S3Credentials.h"

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

namespace velmora {

struct Config;

// Why "storage.key" could not be read, written or deleted. Its text names
// the file only, never its content.
class BucketKeyStoreError : public Error {
public:
  enum class Kind { invalidKey, io, notText };

  // A line that is no key part; the reason speaks of "the access key" for either.
  static BucketKeyStoreError invalidKey(S3Credentials::ParseError::Kind reason);
  static BucketKeyStoreError io(std::string message);
  // Not UTF-8, or not exactly two non-empty lines.
  static BucketKeyStoreError notText();

  Kind kind() const { return kind_; }
  // The refusal that invalidKey carries.
  S3Credentials::ParseError::Kind reason() const { return reason_; }

  bool operator==(const BucketKeyStoreError& other) const {
    return kind_ == other.kind_ && reason_ == other.reason_ && description() == other.description();
  }

private:
  BucketKeyStoreError(Kind kind, std::string description) : Error(std::move(description)), kind_(kind) {}
  Kind kind_;
  S3Credentials::ParseError::Kind reason_ = S3Credentials::ParseError::Kind::empty;
};

// The only reader and writer of "storage.key": the access key ID and the
// secret, one line each, mode 0600, replaced whole by the atomic write.
// Reading is lenient about line breaks, blank lines and surrounding white
// space. It never shows the path or the key.
class BucketKeyStore {
public:
  explicit BucketKeyStore(std::filesystem::path url) : url_(std::move(url)) {}
  // "storage.key" in the configuration's application-support folder.
  explicit BucketKeyStore(const Config& config);

  const std::filesystem::path& url() const { return url_; }
  static std::string description() { return "BucketKeyStore"; }

  // None when there is no file. Never changes the file.
  std::optional<S3Credentials> load() const;
  // A failure before the final rename leaves the earlier file.
  void save(const S3Credentials& credentials) const;
  // Whether a file was deleted.
  bool remove() const;

  bool operator==(const BucketKeyStore&) const = default;

  friend void PrintTo(const BucketKeyStore& store, std::ostream* stream);

private:
  std::filesystem::path url_;
};

} // namespace velmora

#pragma once

#include "core/foundation/Error.h"

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>

namespace velmora {

// The storage's key pair. Each part is 1 to 512 printable ASCII characters,
// trimmed. Neither part ever shows: every printed form is
// "S3Credentials(<redacted>)", and only the signer reads the parts.
class S3Credentials {
public:
  class ParseError : public Error {
  public:
    enum class Kind { empty, unexpectedCharacters };
    explicit ParseError(Kind kind);
    Kind kind() const { return kind_; }
    bool operator==(const ParseError& other) const { return kind_ == other.kind_; }

  private:
    Kind kind_;
  };

  // Validates the access key ID first, then the secret; throws ParseError.
  S3Credentials(std::string_view accessKeyID, std::string_view secretAccessKey);

  // The rule for one part of the pair: the trimmed text, or ParseError.
  static std::string parse(std::string_view text);

  const std::string& accessKeyID() const { return accessKeyID_; }
  const std::string& secretAccessKey() const { return secretAccessKey_; }
  static std::string description() { return "S3Credentials(<redacted>)"; }

  bool operator==(const S3Credentials&) const = default;

  // What a test framework's value dump shows, instead of the raw bytes.
  friend void PrintTo(const S3Credentials& credentials, std::ostream* stream);

private:
  std::string accessKeyID_;
  std::string secretAccessKey_;
};

} // namespace velmora

template <> struct std::hash<velmora::S3Credentials> {
  std::size_t operator()(const velmora::S3Credentials& credentials) const noexcept {
    return std::hash<std::string>()(credentials.accessKeyID()) * 31 +
           std::hash<std::string>()(credentials.secretAccessKey());
  }
};

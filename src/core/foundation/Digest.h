#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

struct evp_md_st;
struct evp_md_ctx_st;

namespace velmora {

// A message digest fed piece by piece (OpenSSL), read once as lower-case
// hexadecimal text.
class Digest {
public:
  static Digest sha256();
  static Digest md5();
  // The SHA-256 of the bytes as 64 lower-case hexadecimal digits.
  static std::string sha256Hex(std::string_view bytes);
  // Whether the text is a SHA-256 as sha256Hex writes it.
  static bool isSha256Hex(std::string_view text);
  // The SHA-256 of a file's contents, read in 1 MiB pieces; fails with
  // FileSystemError ("open" or "read" and errno), as FileContentsReader
  // does: a folder gives EISDIR, any other file that is not regular EINVAL.
  static std::string sha256HexOfFile(const std::filesystem::path& file);
  // Whether two files hold the same bytes, by their SHA-256; false when
  // either cannot be read.
  static bool sameFileBytes(const std::filesystem::path& one, const std::filesystem::path& other);
  // The 32 raw bytes of HMAC-SHA-256 (RFC 2104) of the message under the key.
  static std::string hmacSha256(std::string_view key, std::string_view message);
  // Lower-case hexadecimal text, two digits per byte.
  static std::string hex(std::string_view bytes);

  void update(std::string_view bytes);
  std::string hexDigest();

private:
  explicit Digest(const evp_md_st* algorithm);
  struct FreeContext {
    void operator()(evp_md_ctx_st* context) const;
  };
  std::unique_ptr<evp_md_ctx_st, FreeContext> context_;
};

} // namespace velmora

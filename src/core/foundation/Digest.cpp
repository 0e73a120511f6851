/*
 * Wraps OpenSSL's digest context: the constructor starts it, update feeds it and hexDigest ends
 * it. The one-call helpers for bytes and files run that same sequence, while the HMAC goes through
 * OpenSSL's own single call. Each OpenSSL failure checked here ends in the same runtime_error.
 */
#include "core/foundation/Digest.h"

#include "core/foundation/FileContentsReader.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <memory>
#include <stdexcept>

namespace velmora {

namespace {

[[noreturn]] void unavailable() { throw std::runtime_error("message digest is not available"); }

} // namespace

void Digest::FreeContext::operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }

Digest::Digest(const EVP_MD* algorithm) : context_(EVP_MD_CTX_new()) {
  // The context is already owned by its field, so it is freed when this throws.
  if (!context_ || EVP_DigestInit_ex(context_.get(), algorithm, nullptr) != 1) unavailable();
}

Digest Digest::sha256() { return Digest(EVP_sha256()); }
Digest Digest::md5() { return Digest(EVP_md5()); }

std::string Digest::sha256Hex(std::string_view bytes) {
  auto digest = sha256();
  digest.update(bytes);
  return digest.hexDigest();
}

bool Digest::isSha256Hex(std::string_view text) {
  // Upper-case digits are refused, so a text that passes can be compared directly with one from
  // sha256Hex.
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::string Digest::sha256HexOfFile(const std::filesystem::path& file) {
  // Through the stored files' reader: only a regular file, opened without
  // blocking. Read in pieces, so a file of any size.
  FileContentsReader reader(AT_FDCWD, file.c_str(), FileContentsReader::anySize);
  auto digest = sha256();
  // Left unfilled: most files hashed are a few kilobytes, and filling the
  // whole piece first cost as much as reading and hashing such a file.
  constexpr std::size_t pieceSize = 1 << 20;
  const auto piece = std::make_unique_for_overwrite<char[]>(pieceSize);
  while (const auto count = reader.read(piece.get(), pieceSize)) digest.update({piece.get(), count});
  // An empty file never enters the loop and gives the digest of no bytes.
  return digest.hexDigest();
}

bool Digest::sameFileBytes(const std::filesystem::path& one, const std::filesystem::path& other) {
  try {
    // Both files are read to their ends even when their sizes differ.
    return sha256HexOfFile(one) == sha256HexOfFile(other);
  } catch (const std::exception&) {
    return false;
  }
}

// The result is raw bytes that may include zeros, so use its length; pass it to hex for text.
std::string Digest::hmacSha256(std::string_view key, std::string_view message) {
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char*>(message.data()), message.size(), value, &length))
    unavailable();
  return std::string(reinterpret_cast<const char*>(value), length);
}

std::string Digest::hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const char byte : bytes) {
    // Where char is signed, a byte from 0x80 up would be negative and index outside the digits. As
    // unsigned, 0xaf gives 'a' from its high half and 'f' from its low half.
    const auto value = static_cast<unsigned char>(byte);
    text.push_back(digits[value >> 4]);
    text.push_back(digits[value & 0x0f]);
  }
  return text;
}

void Digest::update(std::string_view bytes) {
  if (EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()) != 1) unavailable();
}

// Finalising ends the context: call this once, after the last update.
std::string Digest::hexDigest() {
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_.get(), value, &length) != 1) unavailable();
  return hex(std::string_view(reinterpret_cast<const char*>(value), length));
}

} // namespace velmora

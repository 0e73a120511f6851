#include "core/foundation/Digest.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace velmora {

namespace {

[[noreturn]] void unavailable() { throw std::runtime_error("message digest is not available"); }

} // namespace

void Digest::FreeContext::operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }

Digest::Digest(const EVP_MD* algorithm) : context_(EVP_MD_CTX_new()) {
  if (!context_ || EVP_DigestInit_ex(context_.get(), algorithm, nullptr) != 1) unavailable();
}

Digest Digest::sha256() { return Digest(EVP_sha256()); }
Digest Digest::md5() { return Digest(EVP_md5()); }

std::string Digest::sha256Hex(std::string_view bytes) {
  auto digest = sha256();
  digest.update(bytes);
  return digest.hexDigest();
}

void Digest::update(std::string_view bytes) {
  if (EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()) != 1) unavailable();
}

std::string Digest::hexDigest() {
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_.get(), value, &length) != 1) unavailable();
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  for (unsigned int index = 0; index < length; ++index) {
    text.push_back(digits[value[index] >> 4]);
    text.push_back(digits[value[index] & 0x0f]);
  }
  return text;
}

} // namespace velmora

/*
 * Encodes and decodes Base64 on top of OpenSSL's block functions, which know only the standard
 * alphabet with padding. The URL-safe variants translate the two differing characters and remove
 * or restore the padding around those calls.
 */
#include "core/plaud/Base64.h"

#include <openssl/evp.h>

#include <algorithm>
#include <vector>

namespace velmora {

namespace {

bool isURLSafeAlphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

} // namespace

std::string base64Encode(std::string_view bytes) {
  // Each started group of 3 bytes takes 4 characters, and EVP_EncodeBlock also writes a closing
  // NUL. For 5 bytes that is 4 * 2 + 1 = 9, of which 8 are kept.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int written =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

std::string base64URLEncode(std::string_view bytes) {
  std::string text = base64Encode(bytes);
  std::replace(text.begin(), text.end(), '+', '-');
  std::replace(text.begin(), text.end(), '/', '_');
  while (!text.empty() && text.back() == '=') text.pop_back();
  return text;
}

std::optional<std::string> base64URLDecode(std::string_view text) {
  if (!std::all_of(text.begin(), text.end(), isURLSafeAlphabet)) return std::nullopt;
  // One leftover character carries 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;

  std::string standard(text);
  std::replace(standard.begin(), standard.end(), '-', '+');
  std::replace(standard.begin(), standard.end(), '_', '/');
  // 6 characters need 2 signs and 8 need none; the outer % 4 turns 4 into 0.
  const std::size_t padding = (4 - standard.size() % 4) % 4;
  standard.append(padding, '=');

  // EVP_DecodeBlock counts the padding as zero bytes; they are cut off below.
  std::vector<unsigned char> out(standard.size() / 4 * 3 + 1);
  const int decoded = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(standard.data()),
                                      static_cast<int>(standard.size()));
  // 6 characters plus 2 signs decode to 6 bytes, of which 4 are real.
  if (decoded < 0 || static_cast<std::size_t>(decoded) < padding) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(decoded) - padding);
}

} // namespace velmora

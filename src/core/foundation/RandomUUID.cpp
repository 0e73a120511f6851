/*
 * Sixteen bytes come from OpenSSL, two of them get the version and variant bits, and a failed draw
 * throws before any text is made.
 */
#include "core/foundation/RandomUUID.h"

#include "core/foundation/Error.h"

#include <fmt/format.h>
#include <openssl/rand.h>

#include <array>

namespace velmora {

std::string randomUUID() {
  std::array<unsigned char, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
    throw Error("the system's random source failed");
  // Only the high four bits change: 0xAB becomes 0x4B.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += fmt::format("{:02X}", bytes[i]);
  }
  return text;
}

} // namespace velmora

#include "core/archive/Sha256File.h"

#include "core/archive/ArchiveError.h"
#include "core/foundation/FileDescriptor.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>

namespace velmora {

namespace {

std::string hex(const unsigned char* bytes, unsigned int count) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(count * 2);
  for (unsigned int i = 0; i < count; ++i) {
    text.push_back(digits[bytes[i] >> 4]);
    text.push_back(digits[bytes[i] & 0x0F]);
  }
  return text;
}

} // namespace

std::string sha256File(const std::filesystem::path& file) {
  const FileDescriptor descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!descriptor.isOpen()) throw ArchiveError::fileSystem("open", errno);

  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> digest(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1)
    throw ArchiveError::io("read failed");
  std::array<unsigned char, 65536> chunk;
  for (;;) {
    const ssize_t count = ::read(descriptor.get(), chunk.data(), chunk.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) throw ArchiveError::fileSystem("read", errno);
    if (count == 0) break;
    EVP_DigestUpdate(digest.get(), chunk.data(), static_cast<std::size_t>(count));
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> value;
  unsigned int length = 0;
  EVP_DigestFinal_ex(digest.get(), value.data(), &length);
  return hex(value.data(), length);
}

} // namespace velmora

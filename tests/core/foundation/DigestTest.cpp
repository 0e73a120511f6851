#include "core/foundation/Digest.h"

#include "core/foundation/FileSystemError.h"
#include "support/TempDir.h"
#include "support/VolumeLimits.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>

namespace velmora {
namespace {

// The failure of hashing `file`; none when it was hashed.
std::optional<FileSystemError> failureOf(const std::filesystem::path& file) {
  try {
    Digest::sha256HexOfFile(file);
  } catch (const FileSystemError& failure) {
    return failure;
  }
  return std::nullopt;
}

TEST(DigestTest, GivesTheKnownDigestsWhetherFedAtOnceOrInPieces) {
  EXPECT_EQ(Digest::sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Digest::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  auto md5 = Digest::md5();
  md5.update("a");
  md5.update("bc");
  EXPECT_EQ(md5.hexDigest(), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(DigestTest, AFileGivesTheDigestOfItsBytesAtEverySizeAroundTheReadPiece) {
  const test::TempDir dir;
  constexpr std::size_t piece = 1 << 20;
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{2'000}, piece - 1, piece, piece + 1, 3 * piece + 17}) {
    std::string bytes(size, '\0');
    for (std::size_t index = 0; index < size; ++index) bytes[index] = static_cast<char>(index * 31 % 251);
    const auto file = dir / ("file-" + std::to_string(size));
    test::writeFile(file, bytes);
    EXPECT_EQ(Digest::sha256HexOfFile(file), Digest::sha256Hex(bytes)) << size << " bytes";
  }
  // A file read after a larger one gives its own bytes' digest, nothing left from before.
  test::writeFile(dir / "short", "abc");
  EXPECT_EQ(Digest::sha256HexOfFile(dir / "short"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(failureOf(dir / "missing"), FileSystemError("open", ENOENT));
}

// Only a regular file is read: a FIFO or a device in a recording's folder
// would otherwise hold the hash, and the pass with it, for ever.
TEST(DigestTest, AFileThatIsNoRegularFileFailsAtOnce) {
  const test::TempDir dir;
  if (!test::volumeHoldsFifos(dir.path())) GTEST_SKIP() << "the volume holds no FIFOs";
  const auto fifo = dir / "audio.ogg";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const auto& file : {fifo, std::filesystem::path("/dev/zero")})
    EXPECT_EQ(failureOf(file), FileSystemError("open", EINVAL)) << file;
}

TEST(DigestTest, GivesTheKnownHmacOfRfc4231) {
  EXPECT_EQ(Digest::hex(Digest::hmacSha256("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // A key longer than the block is hashed first.
  EXPECT_EQ(Digest::hex(Digest::hmacSha256(std::string(131, '\xaa'),
                                           "Test Using Larger Than Block-Size Key - Hash Key First")),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

} // namespace
} // namespace velmora

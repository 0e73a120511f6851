/*
 * Pins how a byte range of a local file is hashed for an upload, and how the file may fail. One
 * call reads the range once and feeds two digests, the piece's own and a running one owned by the
 * caller.
 */
#include "core/s3/S3LocalFile.h"

#include "support/FifoWriter.h"
#include "support/TempDir.h"
#include "support/ThrownBy.h"
#include "support/VolumeLimits.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace velmora {
namespace {

TEST(S3LocalFileTest, APieceIsHashedIntoItsOwnAndTheWholeDigest) {
  test::TempDir dir;
  test::writeFile(dir / "audio.ogg", "0123456789");
  auto whole = Digest::sha256();
  // Offset 2 and length 5 of ten digits give 23456.
  EXPECT_EQ(S3LocalFile::sha256(dir / "audio.ogg", 2, 5, whole), Digest::sha256Hex("23456"));
  EXPECT_EQ(whole.hexDigest(), Digest::sha256Hex("23456"));
  // From offset 8 just two of the five bytes exist, so the call fails instead of hashing a short
  // piece.
  EXPECT_EQ(test::thrownBy<S3Error>([&] { S3LocalFile::sha256(dir / "audio.ogg", 8, 5, whole); }),
            S3Error::io("the file is shorter than it was"));
}

// A FIFO in a stored file's place would hold the upload, and the pass with
// it, until something wrote to it.
TEST(S3LocalFileTest, AFileThatIsNoRegularFileFailsWithoutWaiting) {
  test::TempDir dir;
  if (!test::volumeHoldsFifos(dir.path())) GTEST_SKIP() << "the volume holds no FIFOs";
  const auto fifo = dir / "audio.ogg";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::optional<S3Error> error;
  EXPECT_TRUE(test::returnsWithoutAWriter(fifo, [&] {
    try {
      auto whole = Digest::sha256();
      S3LocalFile::sha256(fifo, 0, 4, whole);
    } catch (const S3Error& thrown) {
      error = thrown;
    }
  }));
  // The path opens as something unusable, and that is reported as an invalid argument.
  EXPECT_EQ(error, S3Error::io("open failed: Invalid argument"));
}

} // namespace
} // namespace velmora

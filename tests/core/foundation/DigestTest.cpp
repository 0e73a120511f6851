#include "core/foundation/Digest.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(DigestTest, GivesTheKnownDigestsWhetherFedAtOnceOrInPieces) {
  EXPECT_EQ(Digest::sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Digest::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  auto md5 = Digest::md5();
  md5.update("a");
  md5.update("bc");
  EXPECT_EQ(md5.hexDigest(), "900150983cd24fb0d6963f7d28e17f72");
}

} // namespace
} // namespace velmora

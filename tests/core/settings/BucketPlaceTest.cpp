/*
 * Pins what tells two storage places apart: the hash of the normalised endpoint, the exact bucket
 * and the exact prefix.
 */
#include "core/settings/BucketPlace.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(BucketPlaceTest, FingerprintIsSha256OfNormalisedEndpointBucketAndPrefix) {
  // sha256("https://s3.example.com\0bucket\0velmora/")
  const std::string expected = "f9af34ed3f91316b18b1bce1c7be4842aea0c722132cf1ceff9696f4fba60da7";
  EXPECT_EQ(BucketPlace("https://s3.example.com", "bucket", "velmora/").fingerprint, expected);
  // Letter case in scheme and host and every trailing slash go before hashing.
  EXPECT_EQ(BucketPlace("HTTPS://S3.Example.com///", "bucket", "velmora/").fingerprint, expected);
  // With three empty parts the two separators remain, so this is the hash of two zero bytes.
  EXPECT_EQ(BucketPlace("", "", "").fingerprint,
            "96a296d224f285c67bee93c30f8a309157f0daa35dc5b87e410b78630a09cfc7");
}

TEST(BucketPlaceTest, BucketAndPrefixAreTakenAsWritten) {
  BucketPlace place("https://s3.example.com", "bucket", "velmora/");
  EXPECT_NE(place, BucketPlace("https://s3.example.com", "Bucket", "velmora/"));
  EXPECT_NE(place, BucketPlace("https://s3.example.com", "bucket", "velmora"));
  // The separators keep the parts apart.
  EXPECT_NE(BucketPlace("e", "ab", "c"), BucketPlace("e", "a", "bc"));
}

} // namespace
} // namespace velmora

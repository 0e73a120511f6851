// Conditional writes as AWS defines them, against moto_server: the gateway
// of the other storage tests ignores conditions on a multipart completion
// and on a deletion.
#include "S3TestSupport.h"

#include "core/s3/S3Error.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::s3ErrorOf;
using test::S3Server;
using test::writeFile;

class S3MotoTest : public test::S3ServerTest {
protected:
  void SetUp() override {
    useServer(S3Server::moto(),
              "no moto_server: VELMORA_TEST_MOTO_ENDPOINT is not set (./test.sh starts one when installed)");
  }

  // Small parts, so that a few bytes make a multipart upload.
  S3Client client() const { return server_->client(WallClock::system(), S3Client::Multipart(4, 4)); }
  S3Client singleRequestClient() const { return server_->client(); }
};

// moto names the root of a successful completion differently from S3 and
// ignores If-Match on a completion: only a refused creation is asked of it.
TEST_F(S3MotoTest, AMultipartWriteIsRefusedAsAWholeWhenItsConditionFails) {
  const auto single = singleRequestClient();
  const auto inParts = client();
  writeFile(files_ / "v1", "first version");
  writeFile(files_ / "v2", "second version");
  const auto first = single.put(key("m"), files_ / "v1", "text/plain", S3WriteCondition::newObject());

  const auto exists =
      s3ErrorOf([&] { inParts.put(key("m"), files_ / "v2", "text/plain", S3WriteCondition::newObject()); });
  EXPECT_EQ(exists.errorClass(), S3ErrorClass::changed) << exists.description();

  EXPECT_EQ(single.head(key("m"))->etag, first.etag);
}

// Another machine deleted the object that this one meant to replace.
TEST_F(S3MotoTest, ReplacingAnObjectDeletedMeanwhileIsAChangeNotARejection) {
  writeFile(files_ / "v", "bytes");
  const auto s3 = singleRequestClient();
  const auto upload = s3.put(key("gone"), files_ / "v", "text/plain", S3WriteCondition::none());
  s3.deleteObject(key("gone"));
  const auto error = s3ErrorOf(
      [&] { s3.put(key("gone"), files_ / "v", "text/plain", S3WriteCondition::replacing(upload.etag)); });
  EXPECT_EQ(error.status(), 404);
  EXPECT_EQ(error.errorClass(), S3ErrorClass::changed) << error.description();
}

TEST_F(S3MotoTest, ADeletionNamingAnOldVersionIsRefused) {
  const auto s3 = singleRequestClient();
  writeFile(files_ / "v1", "one");
  writeFile(files_ / "v2", "two");
  const auto first = s3.put(key("d"), files_ / "v1", "text/plain", S3WriteCondition::none());
  const auto second = s3.put(key("d"), files_ / "v2", "text/plain", S3WriteCondition::none());
  const auto error = s3ErrorOf([&] { s3.deleteObject(key("d"), first.etag); });
  EXPECT_EQ(error.errorClass(), S3ErrorClass::changed) << error.description();
  s3.deleteObject(key("d"), second.etag);
  EXPECT_FALSE(s3.head(key("d")));
}

} // namespace
} // namespace velmora

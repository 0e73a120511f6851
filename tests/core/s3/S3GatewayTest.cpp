// Against the Ceph RADOS Gateway that the test script starts: requests as
// the storage really signs, answers and refuses them.
#include "S3TestSupport.h"

#include "core/foundation/Digest.h"
#include "core/s3/S3Error.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

namespace velmora {
namespace {

using test::readFile;
using test::s3ErrorOf;
using test::S3Server;
using test::writeFile;

// gtest makes a new fixture for each test and runs SetUp before its body, so no test sees
// another's members.
class S3GatewayTest : public test::S3ServerTest {
protected:
  void SetUp() override {
    useServer(S3Server::gateway(),
              "no S3 gateway: VELMORA_TEST_S3_ENDPOINT is not set (./test.sh starts one)");
  }

  // Signs with the real clock, because the gateway refuses requests whose time is hours off. Tests
  // that need a wrong clock or secret go to server_ directly.
  S3Client client(S3Client::Multipart multipart = S3Client::Multipart::standard) const {
    return server_->client(WallClock::system(), multipart);
  }
};

std::string patternedBytes(std::size_t size) {
  std::string bytes(size, '\0');
  // Repeatable bytes that still vary over long distances: indexes 0, 1 and 2 give 0, 131 and 11.
  // Without the i / 4093 term the content would repeat every 251 bytes, and a misplaced block
  // could go unnoticed.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 4093) % 251);
  return bytes;
}

TEST_F(S3GatewayTest, AnObjectGoesUpComesBackAndGoes) {
  const auto s3 = client();
  const auto bytes = patternedBytes(300'000);
  writeFile(files_ / "up.bin", bytes);
  // Keys with characters that every layer must encode alike.
  for (const std::string name : {"plain.bin", "a b/c+d=e&f.bin", "caf\u00e9/%41/~x*y.bin", "dots/../x.bin"}) {
    SCOPED_TRACE(name);
    // The condition also proves that the key was free: a leftover object under the same key would
    // make this throw.
    const auto upload =
        s3.put(key(name), files_ / "up.bin", "application/octet-stream", S3WriteCondition::newObject());
    EXPECT_EQ(upload.sha256, Digest::sha256Hex(bytes));
    EXPECT_EQ(upload.size, 300'000);

    const auto info = s3.head(key(name));
    ASSERT_TRUE(info);
    // The hash computed during the upload must come back from head, which shows that it is stored
    // with the object.
    EXPECT_EQ(*info, (S3ObjectInfo{upload.etag, 300'000, upload.sha256}));

    const auto download = s3.get(key(name), files_ / "down.bin");
    EXPECT_EQ(download, (S3Download{*info, upload.sha256}));
    EXPECT_EQ(readFile(files_ / "down.bin"), bytes);

    s3.deleteObject(key(name), upload.etag);
    // For an absent key head gives an empty optional, whereas get throws a 404 error.
    EXPECT_FALSE(s3.head(key(name)));
    s3.deleteObject(key(name)); // already gone
  }
}

TEST_F(S3GatewayTest, AnEmptyObjectHasTheEmptyHash) {
  const auto s3 = client();
  writeFile(files_ / "empty", "");
  // An empty file is the edge case where no body bytes are sent, yet a hash is still due.
  s3.put(key("empty"), files_ / "empty", "text/plain", S3WriteCondition::none());
  const auto download = s3.get(key("empty"), files_ / "back");
  EXPECT_EQ(download.info.size, 0);
  EXPECT_EQ(download.sha256, Digest::sha256Hex(""));
}

TEST_F(S3GatewayTest, ALargeFileGoesUpInSeveralPartsAndComesBackWhole) {
  constexpr std::int64_t partSize = 5 * 1024 * 1024; // the storage's smallest part
  const auto s3 = client(S3Client::Multipart(partSize, partSize));
  // Two full parts and a rest: 5,242,880 + 5,242,880 + 12,345 = 10,498,105 bytes. The last part
  // may be smaller than the storage's minimum.
  const auto bytes = patternedBytes(2 * partSize + 12345);
  writeFile(files_ / "large.bin", bytes);
  std::vector<std::string> started;
  std::vector<std::int64_t> progress;
  const auto upload = s3.put(
      key("large.bin"), files_ / "large.bin", "audio/ogg", S3WriteCondition::newObject(),
      [&](const std::string& id) { started.push_back(id); },
      [&](std::int64_t sent) { progress.push_back(sent); });
  // One upload id is reported for the whole file, not one for each part.
  EXPECT_EQ(started.size(), 1u);
  // Parts go side by side: the running total grows by whole parts, whichever ends first.
  ASSERT_EQ(progress.size(), 3u);
  // The values are totals, not part sizes, so they must never fall, and the last one is the file's
  // full size.
  EXPECT_TRUE(std::ranges::is_sorted(progress));
  EXPECT_EQ(progress.back(), 2 * partSize + 12345);

  const auto info = s3.head(key("large.bin"));
  ASSERT_TRUE(info);
  // The gateway completes with an empty ETag: the upload still knows the object's.
  EXPECT_FALSE(upload.etag.empty());
  EXPECT_EQ(upload.etag, info->etag);
  EXPECT_EQ(info->size, 2 * partSize + 12345);
  // The declared hash covers the whole file, although it went up in pieces.
  EXPECT_EQ(info->declaredSHA256, Digest::sha256Hex(bytes));
  const auto download = s3.get(key("large.bin"), files_ / "back.bin");
  EXPECT_EQ(download.sha256, Digest::sha256Hex(bytes));
}

TEST_F(S3GatewayTest, ListingsGoPastOnePageAndDecodeEveryKey) {
  const auto s3 = client();
  writeFile(files_ / "one", "1");
  // One page holds at most 1,000 keys; a key with a control character
  // cannot be written in XML at all, only URL-encoded.
  std::vector<std::string> names;
  // With the two odd names below this makes 1,005 keys, five more than one page can hold.
  for (int i = 0; i < 1003; ++i) names.push_back(fmt::format("many/{:04}", i));
  names.push_back("many/odd \x01 key & <more>");
  names.push_back("many/space + plus");
  // The writers share this counter. Each next++ hands out an index once, so no key is written
  // twice or left out. At the end every thread draws one index past the last name and stops.
  std::atomic<std::size_t> next{0};
  std::vector<std::jthread> writers;
  for (int thread = 0; thread < 8; ++thread) {
    writers.emplace_back([&] {
      for (std::size_t index = next++; index < names.size(); index = next++)
        s3.put(key(names[index]), files_ / "one", "text/plain", S3WriteCondition::none());
    });
  }
  // Destroying the jthreads joins them. Without this the listing could start while keys are still
  // being written.
  writers.clear();

  // Asks for a single page from the start: it must be full and must hand out a token for the rest.
  const auto firstPage = s3.list(key("many/"), std::nullopt, 1000);
  EXPECT_EQ(firstPage.entries.size(), 1000u);
  EXPECT_TRUE(firstPage.nextContinuationToken);

  const auto entries = s3.listAll(key("many/"));
  std::set<std::string> listed;
  for (const auto& entry : entries) {
    listed.insert(entry.key);
    EXPECT_EQ(entry.size, 1);
    EXPECT_TRUE(entry.lastModified);
  }
  std::set<std::string> expected;
  for (const auto& name : names) expected.insert(key(name));
  // The count is compared as well as the set, because a key returned on two pages would vanish in
  // the set.
  EXPECT_EQ(entries.size(), names.size());
  EXPECT_EQ(listed, expected);
}

TEST_F(S3GatewayTest, ConditionalWritesRefuseAChangedObject) {
  const auto s3 = client();
  writeFile(files_ / "v1", "one");
  writeFile(files_ / "v2", "two");
  const auto first = s3.put(key("c"), files_ / "v1", "text/plain", S3WriteCondition::newObject());

  // The key is taken now, so the same condition that let the first write through must fail.
  const auto exists =
      s3ErrorOf([&] { s3.put(key("c"), files_ / "v2", "text/plain", S3WriteCondition::newObject()); });
  EXPECT_EQ(exists.status(), 412);
  EXPECT_EQ(exists.errorClass(), S3ErrorClass::changed);

  // The first ETag is still current here. This write makes it stale, which the next attempt relies
  // on.
  const auto second = s3.put(key("c"), files_ / "v2", "text/plain", S3WriteCondition::replacing(first.etag));
  const auto stale = s3ErrorOf(
      [&] { s3.put(key("c"), files_ / "v1", "text/plain", S3WriteCondition::replacing(first.etag)); });
  EXPECT_EQ(stale.errorClass(), S3ErrorClass::changed);
  // The refused write must leave the second version in place.
  EXPECT_EQ(s3.head(key("c"))->etag, second.etag);
}

TEST_F(S3GatewayTest, RefusalsAreClassedAsTheStorageMeantThem) {
  writeFile(files_ / "f", "x");
  const auto wrongSecret =
      server_->client(WallClock::system(), S3Client::Multipart::standard, "not-the-secret");
  const auto refused = s3ErrorOf([&] { wrongSecret.list(prefix_); });
  EXPECT_EQ(refused.errorClass(), S3ErrorClass::key) << refused.description();
  EXPECT_EQ(refused.code(), "SignatureDoesNotMatch");
  EXPECT_TRUE(refused.requestID());

  // Changes nothing but the time used for signing, so a refusal can only come from the clock.
  const auto clockOff = [&](std::chrono::hours offset) {
    return server_->client(WallClock::fixed(WallClock::system().now() + offset));
  };
  // Both directions count: a clock that is behind and one that is ahead.
  for (const auto offset : {std::chrono::hours(-3), std::chrono::hours(2)}) {
    const auto skewed = s3ErrorOf(
        [&] { clockOff(offset).put(key("f"), files_ / "f", "text/plain", S3WriteCondition::none()); });
    EXPECT_EQ(skewed.errorClass(), S3ErrorClass::clock) << skewed.description();
    EXPECT_EQ(skewed.code(), "RequestTimeTooSkewed");
  }

  // Same endpoint and keys, another bucket. The name borrows eight characters of the prefix from
  // offset 5, so the prefix must have at least five characters or substr throws.
  const S3Server elsewhere{server_->endpoint, server_->region, "no-such-bucket-" + prefix_.substr(5, 8),
                           server_->accessKey, server_->secretKey};
  const auto missing = s3ErrorOf([&] { elsewhere.client().list(""); });
  EXPECT_EQ(missing.errorClass(), S3ErrorClass::noBucket) << missing.description();

  const auto s3 = client();
  // The target is the existing file f on purpose: the last check shows that a failed download
  // leaves its content alone.
  const auto absent = s3ErrorOf([&] { s3.get(key("absent"), files_ / "f"); });
  EXPECT_EQ(absent.status(), 404);
  EXPECT_EQ(absent.errorClass(), S3ErrorClass::rejected);
  EXPECT_EQ(readFile(files_ / "f"), "x");
}

} // namespace
} // namespace velmora

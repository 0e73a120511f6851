// A listing cut into ranges listed side by side lists what one listing page
// after page does: against the gateway for where the cuts fall, and against
// a loopback storage for answers a range cannot be cut from and failures.
#include "core/s3/S3RangedListing.h"
#include "S3TestSupport.h"

#include "core/foundation/CancellationError.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using test::FakeStorage;
using test::s3ErrorOf;
using test::S3Server;
using test::Seen;
using test::writeFile;

std::vector<std::string> keysOf(const std::vector<S3Listing::Entry>& entries) {
  std::vector<std::string> keys;
  for (const auto& entry : entries) keys.push_back(entry.key);
  return keys;
}

class S3RangedListingGatewayTest : public test::S3ServerTest {
protected:
  void SetUp() override {
    useServer(S3Server::gateway(),
              "no S3 gateway: VELMORA_TEST_S3_ENDPOINT is not set (./test.sh starts one)");
  }
};

TEST_F(S3RangedListingGatewayTest, AnySplitsListWhatOneListingLists) {
  const auto s3 = server_->client();
  writeFile(files_ / "one", "1");
  // Names whose bytes order them apart from their characters: a space, a
  // plus, a byte above 0x7f, one name the prefix of others.
  std::vector<std::string> names{"recordings/a b/x", "recordings/a+b/x", "recordings/\xc3\xa9t\xc3\xa9/x",
                                 "recordings/z/x",   "recordings/z/y",   "recordings/zz/x",
                                 "velmora.json",     "deleted/q.json"};
  for (int i = 0; i < 40; ++i) names.push_back(fmt::format("recordings/r{:03}/audio.m4a", i));
  std::atomic<std::size_t> next{0};
  {
    std::vector<std::jthread> writers;
    for (int thread = 0; thread < 8; ++thread)
      writers.emplace_back([&] {
        for (auto index = next++; index < names.size(); index = next++)
          s3.put(key(names[index]), files_ / "one", "text/plain", S3WriteCondition::none());
      });
  }
  const auto whole = s3.listAll(prefix_);
  ASSERT_EQ(whole.size(), names.size());
  std::vector<std::string> everyRecording;
  for (int i = 0; i < 60; ++i) everyRecording.push_back(fmt::format("recordings/r{:03}", i));

  const struct {
    const char* name;
    std::vector<std::string> splits;
  } cases[] = {
      {"none", {}},
      {"between keys", {"recordings/r010/", "recordings/r030/"}},
      {"at keys themselves", {"recordings/z/x", "velmora.json", "recordings/r000/audio.m4a"}},
      {"before and after every key", {"a", "zzz"}},
      {"the prefix of other keys", {"recordings/z", "recordings/r01"}},
      {"among bytes above 0x7f", {"recordings/\xc3\xa9", "recordings/\xc3\xa9t\xc3\xa9/x0"}},
      {"unsorted and repeated", {"recordings/r020/", "recordings/r005/", "recordings/r020/"}},
      {"more ranges than keys", everyRecording},
  };
  for (const auto& example : cases) {
    SCOPED_TRACE(example.name);
    std::vector<std::string> splits;
    for (const auto& split : example.splits) splits.push_back(key(split));
    // Pages of a few keys, so that ranges end within pages and past them.
    EXPECT_EQ(S3RangedListing::listAll(s3, prefix_, splits, {}, {}, 3), whole);
    EXPECT_EQ(S3RangedListing::listAll(s3, prefix_, splits), whole);
  }
  // Outside the prefix, or not UTF-8 as every key is, a split cuts nothing.
  EXPECT_EQ(S3RangedListing::listAll(s3, prefix_, {"a", "zzzz/", key("recordings/\xc3")}, {}, {}, 5), whole);
}

class S3RangedListingTest : public ::testing::Test {
protected:
  static S3Client client(const FakeStorage& storage) { return storage.server().client(); }
};

std::string pageOf(const std::vector<std::string>& keys) {
  std::string body = "<ListBucketResult><IsTruncated>false</IsTruncated>";
  for (const auto& key : keys)
    body += "<Contents><Key>" + key + "</Key><ETag>e</ETag><Size>1</Size></Contents>";
  return body + "</ListBucketResult>";
}

TEST_F(S3RangedListingTest, AStorageThatCannotBeCutIsListedWhole) {
  const struct {
    const char* name;
    std::vector<std::string> keys;
  } cases[] = {
      // Every page from the first key, wherever the range begins.
      {"a start not kept", {"p/a", "p/c", "p/e"}},
      {"keys out of their order", {"p/e", "p/a", "p/c"}},
  };
  for (const auto& example : cases) {
    SCOPED_TRACE(example.name);
    const auto keys = example.keys;
    FakeStorage storage([keys](const Seen&, std::size_t, httplib::Response& response) {
      response.set_content(pageOf(keys), "application/xml");
    });
    EXPECT_EQ(keysOf(S3RangedListing::listAll(client(storage), "p/", {"p/b", "p/d"})), keys);
    const auto seen = storage.seen();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().target.find("start-after"), std::string::npos);
  }
}

TEST_F(S3RangedListingTest, TheFirstFailureOfARangeEndsTheListing) {
  // The range from "p/m" is refused; the range before it waits on a slow
  // page, which the refusal ends.
  FakeStorage storage([](const Seen& seen, std::size_t, httplib::Response& response) {
    if (seen.target.find("start-after=p%2Fm") != std::string::npos) {
      response.status = 403;
      response.set_content("<Error><Code>AccessDenied</Code></Error>", "application/xml");
      return;
    }
    std::this_thread::sleep_for(300ms);
    response.set_content(pageOf({"p/a"}), "application/xml");
  });
  const auto error = s3ErrorOf([&] { S3RangedListing::listAll(client(storage), "p/", {"p/m"}); });
  EXPECT_EQ(error.status(), 403);
}

TEST_F(S3RangedListingTest, AStopBetweenPagesEndsEveryRange) {
  // Endless pages: only the stop ends the ranges.
  FakeStorage storage([](const Seen&, std::size_t index, httplib::Response& response) {
    response.set_content("<ListBucketResult><IsTruncated>true</IsTruncated><NextContinuationToken>t" +
                             std::to_string(index) + "</NextContinuationToken></ListBucketResult>",
                         "application/xml");
  });
  std::atomic<int> asked = 0;
  const auto stopAtFifth = [&] {
    if (++asked == 5) throw CancellationError();
  };
  EXPECT_THROW(S3RangedListing::listAll(client(storage), "p/", {"p/b", "p/d", "p/f"}, {}, stopAtFifth),
               CancellationError);
  // Four first pages, four asked for after a check, and what was on its
  // way: far from the page limit each range would have gone on to.
  EXPECT_LT(storage.seen().size(), 100u);

  std::stop_source stopped;
  stopped.request_stop();
  EXPECT_THROW(S3RangedListing::listAll(client(storage), "p/", {"p/b"}, stopped.get_token()),
               CancellationError);
}

} // namespace
} // namespace velmora

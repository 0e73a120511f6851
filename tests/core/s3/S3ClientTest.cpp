// The client's requests and its handling of answers, against a loopback
// server that answers as a storage would, and fails as one can.
#include "core/s3/S3Client.h"
#include "S3TestSupport.h"

#include "core/foundation/CancellationError.h"
#include "core/foundation/Digest.h"
#include "core/http/CurlTransport.h"
#include "core/s3/S3Signer.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <fmt/format.h>
#include <mutex>
#include <set>
#include <thread>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using test::FakeStorage;
using test::LoopbackServer;
using test::readFile;
using test::s3ErrorOf;
using test::Seen;
using test::TempDir;
using test::writeFile;

// S3 sends an ETag inside double quotes, and the client hands it on without them. The default here
// therefore shows up in an upload result as etag-1.
void ok(httplib::Response& response, std::string etag = "\"etag-1\"") {
  response.status = 200;
  response.set_header("ETag", etag);
}

// The error code travels in the XML body, while the request id is given only as a header. A test
// that reads the id back thus proves that the client takes it from the header when the body names
// none.
void s3Error(httplib::Response& response, int status, std::string_view code) {
  response.status = status;
  response.set_header("x-amz-request-id", "header-id");
  response.set_content("<Error><Code>" + std::string(code) + "</Code></Error>", "application/xml");
}

// A clock that moves on a second each time it is read.
WallClock tickingClock() {
  // The lambda holds the counter through a shared pointer, so copies of the clock go on from one
  // count and do not start again. It is atomic because parts are sent side by side and may be
  // signed at the same moment.
  auto next = std::make_shared<std::atomic<std::int64_t>>(1'700'000'000);
  return WallClock([next] { return Timestamp::fromParts((*next)++, 0); });
}

// GoogleTest builds a new fixture for each test, so each one starts with its own empty folder and
// no test sees another's files. Clients are built on demand, since tests differ in endpoint and
// multipart limits.
class S3ClientTest : public ::testing::Test {
protected:
  // An empty endpoint stands for the storage's own address; a test passes another one to try how
  // endpoints are read. The sleeper and retry policy keep repeated attempts from slowing the
  // tests, and each client gets its own ticking clock.
  S3Client client(const FakeStorage& storage, S3Client::Multipart multipart = S3Client::Multipart::standard,
                  std::string_view endpoint = {}) const {
    return S3Client(endpoint.empty() ? storage.endpoint() : endpoint, "us-east-1", "data",
                    S3Credentials("AKID", "SECRET"), std::make_shared<CurlTransport>(10s, 30s),
                    tickingClock(), RetryPolicy::immediate, Sleeper::none(), multipart);
  }

  TempDir files_;
};

// Keys must reach the storage byte for byte, so the client may neither collapse a double slash nor
// resolve "..", and it has to keep a trailing slash. Slashes at the end of the endpoint are
// dropped, or the path would begin with several.
TEST_F(S3ClientTest, RequestsAddressTheBucketPathStyle) {
  FakeStorage storage([](const Seen& seen, std::size_t, httplib::Response& response) {
    if (seen.method == "GET") {
      response.set_content("<ListBucketResult></ListBucketResult>", "application/xml");
    } else {
      response.status = 204;
    }
  });
  // Each endpoint gets four deletes and two listings, six requests in the order of the expected
  // list. Two endpoints make twelve, and the modulo below compares request 6 with entry 0 again.
  for (const auto& endpoint : {storage.endpoint() + "/", storage.endpoint() + "//"}) {
    const auto s3 = client(storage, S3Client::Multipart::standard, endpoint);
    for (const auto* key : {"a b/c+d.txt", "a//b", "x/", "caf\u00e9/../~"}) s3.deleteObject(key);
    s3.list("p/");
    s3.list("p/", "t", 1);
  }
  // A space becomes %20 and a plus %2B, because a bare plus can be read as a space. The é is two
  // bytes in UTF-8, hence %C3%A9. A slash stays as it is in the path but is encoded as %2F inside
  // the query's prefix.
  const std::vector<std::string> expected = {
      "/data/a%20b/c%2Bd.txt",
      "/data/a//b",
      "/data/x/",
      "/data/caf%C3%A9/../~",
      "/data?list-type=2&encoding-type=url&prefix=p%2F",
      "/data?list-type=2&encoding-type=url&prefix=p%2F&continuation-token=t&max-keys=1",
  };
  const auto seen = storage.seen();
  ASSERT_EQ(seen.size(), 2 * expected.size());
  for (std::size_t index = 0; index < seen.size(); ++index) {
    EXPECT_EQ(seen[index].target, expected[index % expected.size()]);
    EXPECT_EQ(seen[index].header("User-Agent"), "velmora/0.4.0");
    EXPECT_EQ(seen[index].header("Accept-Encoding"), "identity");
  }
}

TEST_F(S3ClientTest, AnEndpointWithoutAHostSendsNothing) {
  FakeStorage storage([](const Seen&, std::size_t, httplib::Response&) {});
  for (const auto* endpoint : {"not a url", "file:///tmp", "http://"}) {
    // Building the client with a bad endpoint does not throw: this line stands outside s3ErrorOf.
    // The error comes with the first request, before anything goes out.
    const auto s3 = client(storage, S3Client::Multipart::standard, endpoint);
    EXPECT_EQ(s3ErrorOf([&] { s3.head("k"); }), S3Error::invalidEndpoint()) << endpoint;
  }
  EXPECT_TRUE(storage.seen().empty());
}

// Each attempt is signed at its own time, and a file body goes out whole
// again from its first byte.
TEST_F(S3ClientTest, EveryAttemptIsSignedAnewAndResendsTheWholeFile) {
  // The first two attempts get a 503, which the client repeats, and the third succeeds. That gives
  // three requests for one put.
  FakeStorage storage([](const Seen&, std::size_t index, httplib::Response& response) {
    if (index < 2) return s3Error(response, 503, "SlowDown");
    ok(response);
  });
  const std::string bytes(200'000, 'b');
  writeFile(files_ / "f", bytes);
  const auto upload = client(storage).put("k", files_ / "f", "audio/ogg", S3WriteCondition::none());
  EXPECT_EQ(upload, (S3Upload{"etag-1", Digest::sha256Hex(bytes), 200'000}));

  const auto seen = storage.seen();
  ASSERT_EQ(seen.size(), 3u);
  std::set<std::string> dates;
  std::set<std::string> authorizations;
  for (const auto& attempt : seen) {
    EXPECT_EQ(attempt.body, bytes);
    EXPECT_EQ(attempt.header("x-amz-content-sha256"), Digest::sha256Hex(bytes));
    EXPECT_EQ(attempt.header("x-amz-meta-sha256"), Digest::sha256Hex(bytes));
    EXPECT_EQ(attempt.header("Content-Type"), "audio/ogg");
    dates.insert(attempt.header("x-amz-date"));
    authorizations.insert(attempt.header("Authorization"));
  }
  // Sets drop duplicates, so three entries mean three different values. Had the client signed once
  // and sent the same headers again, both sets would hold one entry. The clock moves on a second
  // per reading, which is enough to change date and signature.
  EXPECT_EQ(dates.size(), 3u);
  EXPECT_EQ(authorizations.size(), 3u);
}

// A new object asks for If-None-Match with a star, and a replacement or a conditional delete for
// If-Match with the given version. The helper's header() answers "(none)" for a header that was
// not sent, so the checks also prove that no second condition slips in.
TEST_F(S3ClientTest, ConditionsTravelAsTheirHeaders) {
  FakeStorage storage([](const Seen&, std::size_t, httplib::Response& response) { ok(response); });
  writeFile(files_ / "f", "x");
  const auto s3 = client(storage);
  s3.put("k", files_ / "f", "text/plain", S3WriteCondition::newObject());
  s3.put("k", files_ / "f", "text/plain", S3WriteCondition::replacing("abc"));
  s3.put("k", files_ / "f", "text/plain", S3WriteCondition::none());
  s3.deleteObject("k", "abc");
  const auto seen = storage.seen();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].header("If-None-Match"), "*");
  EXPECT_EQ(seen[0].header("If-Match"), "(none)");
  EXPECT_EQ(seen[1].header("If-Match"), "abc");
  EXPECT_EQ(seen[2].header("If-Match") + seen[2].header("If-None-Match"), "(none)(none)");
  EXPECT_EQ(seen[3].header("If-Match"), "abc");
}

TEST_F(S3ClientTest, AWriteThatFindsItsVersionGoneReportsAChange) {
  // The storage's lambda captures status and code by reference, so one storage and one client
  // serve all the cases, and each assignment below changes the next answer.
  std::atomic<int> status{404};
  std::string code = "NoSuchKey";
  FakeStorage storage(
      [&](const Seen&, std::size_t, httplib::Response& response) { s3Error(response, status, code); });
  writeFile(files_ / "f", "x");
  const auto s3 = client(storage);
  const auto put = [&](S3WriteCondition condition) {
    return s3ErrorOf([&] { s3.put("k", files_ / "f", "text/plain", condition); });
  };
  // A 404 for the key means "changed" only when the write named a version to replace: that version
  // is gone. Without a condition the same answer is a plain rejection, and a missing bucket stays
  // its own class even under a condition. A 412 is a change as well.
  EXPECT_EQ(put(S3WriteCondition::replacing("abc")).errorClass(), S3ErrorClass::changed);
  EXPECT_EQ(put(S3WriteCondition::replacing("abc")).code(), "NoSuchKey");
  EXPECT_EQ(put(S3WriteCondition::none()).errorClass(), S3ErrorClass::rejected);
  code = "NoSuchBucket";
  EXPECT_EQ(put(S3WriteCondition::replacing("abc")).errorClass(), S3ErrorClass::noBucket);
  status = 412;
  code = "PreconditionFailed";
  EXPECT_EQ(put(S3WriteCondition::newObject()).errorClass(), S3ErrorClass::changed);
}

TEST_F(S3ClientTest, HeadAnswers) {
  FakeStorage storage([](const Seen& seen, std::size_t, httplib::Response& response) {
    const auto& name = seen.target;
    if (name == "/data/missing") return s3Error(response, 404, "NoSuchKey");
    if (name == "/data/forbidden") return s3Error(response, 403, "AccessDenied");
    // The weak form W/"v1" must come out as v1, without prefix or quotes. An object with no ETag
    // at all is an unreadable answer, not an object with an empty version.
    if (name != "/data/no-etag") response.set_header("ETag", "W/\"v1\"");
    response.set_header("x-amz-meta-sha256", "declared");
    response.set_content("12345", "text/plain");
  });
  const auto s3 = client(storage);
  // An answer to HEAD carries no body, so the size 5 comes from the Content-Length header. For the
  // same reason the error codes set above do not reach the client: it has to tell a missing object
  // (404, no value) from a refused one (403, an error) by the status alone.
  EXPECT_EQ(s3.head("present"), (S3ObjectInfo{"v1", 5, "declared"}));
  EXPECT_EQ(s3.head("missing"), std::nullopt);
  const auto forbidden = s3ErrorOf([&] { s3.head("forbidden"); });
  EXPECT_EQ(forbidden.status(), 403);
  EXPECT_EQ(forbidden.errorClass(), S3ErrorClass::key);
  EXPECT_EQ(s3ErrorOf([&] { s3.head("no-etag"); }), S3Error::parse("object", std::nullopt));
}

TEST_F(S3ClientTest, GetReplacesTheDestinationOnlyOnSuccess) {
  FakeStorage storage([](const Seen& seen, std::size_t, httplib::Response& response) {
    if (seen.target == "/data/missing") return s3Error(response, 404, "NoSuchKey");
    ok(response, "\"g1\"");
    response.set_content(seen.target == "/data/empty" ? "" : "new bytes", "application/octet-stream");
  });
  const auto s3 = client(storage);
  writeFile(files_ / "dest", "old bytes");
  // The destination already exists, so this shows that a failed download leaves the old bytes
  // alone and that the error answer's XML does not end up in the file.
  const auto missing = s3ErrorOf([&] { s3.get("missing", files_ / "dest"); });
  EXPECT_EQ(missing.code(), "NoSuchKey");
  EXPECT_EQ(missing.requestID(), "header-id");
  EXPECT_EQ(readFile(files_ / "dest"), "old bytes");

  EXPECT_EQ(s3.get("present", files_ / "dest"),
            (S3Download{{"g1", 9, std::nullopt}, Digest::sha256Hex("new bytes")}));
  EXPECT_EQ(readFile(files_ / "dest"), "new bytes");
  EXPECT_EQ(s3.get("empty", files_ / "dest"),
            (S3Download{{"g1", 0, std::nullopt}, std::string(S3Signer::emptyPayloadHash)}));
}

// A delete without a condition has reached its goal when the key is already gone, so the 404 is no
// error. With a condition, the 412 must still surface, because the object exists in another
// version and was not deleted.
TEST_F(S3ClientTest, DeletingWhatIsGoneSucceeds) {
  FakeStorage storage([](const Seen&, std::size_t index, httplib::Response& response) {
    if (index == 0) return s3Error(response, 404, "NoSuchKey");
    s3Error(response, 412, "PreconditionFailed");
  });
  const auto s3 = client(storage);
  s3.deleteObject("k");
  EXPECT_EQ(s3ErrorOf([&] { s3.deleteObject("k", "abc"); }).errorClass(), S3ErrorClass::changed);
}

// A page of one entry that hands out the token `next`.
std::string truncatedPage(const std::string& next) {
  // IsTruncated is what makes the client ask for another page. Each page says true, so a listing
  // built from these never ends by itself and the client's own limits have to stop it.
  return "<ListBucketResult><IsTruncated>true</IsTruncated><NextContinuationToken>" + next +
         "</NextContinuationToken><Contents><Key>k</Key><ETag>e</ETag><Size>1</Size></Contents>"
         "</ListBucketResult>";
}

TEST_F(S3ClientTest, AListingThatGivesATokenAgainEnds) {
  const struct {
    const char* name;
    std::vector<std::string> tokens;
    std::size_t requests;
  } cases[] = {
      {"the same token", {"A", "A"}, 2},
      {"an earlier token", {"A", "B", "A", "B"}, 3},
  };
  for (const auto& example : cases) {
    SCOPED_TRACE(example.name);
    const auto tokens = example.tokens;
    FakeStorage storage([tokens](const Seen&, std::size_t index, httplib::Response& response) {
      response.set_content(truncatedPage(tokens[index % tokens.size()]), "application/xml");
    });
    EXPECT_EQ(s3ErrorOf([&] { client(storage).listAll("p/"); }), S3Error::parse("listing", std::nullopt));
    EXPECT_EQ(storage.seen().size(), example.requests);
  }
}

TEST_F(S3ClientTest, AListingOfEndlessFreshTokensEndsAtThePageLimit) {
  FakeStorage storage([](const Seen&, std::size_t index, httplib::Response& response) {
    response.set_content(truncatedPage("t" + std::to_string(index)), "application/xml");
  });
  // The last argument is the page limit. The 50th page still promises more, so the listing fails
  // rather than returning what it has as if it were complete, and no 51st request goes out.
  EXPECT_EQ(s3ErrorOf([&] { client(storage).listAll("p/", {}, {}, 50); }),
            S3Error::parse("listing", std::nullopt));
  EXPECT_EQ(storage.seen().size(), 50u);
}

TEST_F(S3ClientTest, AListingEndsWhenAskedBetweenPages) {
  FakeStorage storage([](const Seen&, std::size_t index, httplib::Response& response) {
    response.set_content(truncatedPage("t" + std::to_string(index)), "application/xml");
  });
  int asked = 0;
  const auto stopAtThird = [&] {
    // The third call comes when three pages have been fetched, so the client asks after a page and
    // before requesting the next. The exception passes through listAll unchanged and is not turned
    // into an S3 error.
    if (++asked == 3) throw CancellationError();
  };
  EXPECT_THROW(client(storage).listAll("p/", {}, stopAtThird), CancellationError);
  EXPECT_EQ(storage.seen().size(), 3u);
}

// The storage would accept anything, so the error can only come from opening the file. It is
// reported as an S3 error with a local code, and the empty request list shows that the file is
// opened first.
TEST_F(S3ClientTest, AFileThatCannotBeReadSendsNothing) {
  FakeStorage storage([](const Seen&, std::size_t, httplib::Response& response) { ok(response); });
  const auto error =
      s3ErrorOf([&] { client(storage).put("k", files_ / "absent", "text/plain", S3WriteCondition::none()); });
  EXPECT_EQ(error.code(), "local_io_error");
  EXPECT_TRUE(error.description().starts_with("i/o error: open failed: ")) << error.description();
  EXPECT_TRUE(storage.seen().empty());
}

TEST_F(S3ClientTest, ATransportThatTimesOutEveryTimeEndsAsATimeout) {
  FakeStorage storage([](const Seen&, std::size_t, httplib::Response& response) {
    // The answer takes 1.5 s, longer than both limits given to the transport below, 200 ms and 1
    // s. Shortening this sleep under the larger limit could let the request succeed.
    std::this_thread::sleep_for(1500ms);
    ok(response);
  });
  const S3Client s3(storage.endpoint(), "us-east-1", "data", S3Credentials("AKID", "SECRET"),
                    std::make_shared<CurlTransport>(200ms, 1s), tickingClock(),
                    RetryPolicy{1, 1ms, 1ms, true}, Sleeper::none(), S3Client::Multipart::standard);
  const auto error = s3ErrorOf([&] { s3.head("k"); });
  EXPECT_EQ(error.code(), "timeout");
  EXPECT_EQ(error.errorClass(), S3ErrorClass::transient);
}

// A storage of multipart uploads: start, parts, completion and abort, with
// the answers of completion and parts open to the test.
struct MultipartScript {
  // The ETag holds an ampersand and a quote on purpose. The client strips only the outer quotes,
  // leaving part&"1, and must escape the rest when it writes the ETag into the completion's XML.
  std::function<void(httplib::Response&)> part = [](httplib::Response& response) {
    ok(response, "\"part&\"1\"");
  };
  std::function<void(httplib::Response&)> complete = [](httplib::Response& response) {
    response.set_content(
        "<CompleteMultipartUploadResult><ETag>\"whole-3\"</ETag></CompleteMultipartUploadResult>",
        "application/xml");
  };
  std::function<void(httplib::Response&)> abort = [](httplib::Response& response) { response.status = 204; };

  // The function keeps a pointer to this script, so the script must outlive the storage; tests
  // declare it first. The start is checked before the other POST, which is the completion. A plain
  // one-request PUT is also answered by `part`.
  FakeStorage::Respond respond() const {
    return [this](const Seen& seen, std::size_t, httplib::Response& response) {
      if (seen.target.ends_with("?uploads")) {
        response.set_content(
            "<InitiateMultipartUploadResult><UploadId>u1</UploadId></InitiateMultipartUploadResult>",
            "application/xml");
      } else if (seen.method == "PUT") {
        part(response);
      } else if (seen.method == "POST") {
        complete(response);
      } else {
        abort(response);
      }
    };
  }
};

std::vector<std::string> targets(const std::vector<Seen>& seen) {
  std::vector<std::string> result;
  for (const auto& request : seen) result.push_back(request.method + " " + request.target);
  return result;
}

// The parts go side by side, so they arrive in any order; the completion
// lists them by number.
TEST_F(S3ClientTest, ALargeFileGoesInNumberedPartsAndIsCompletedUnderItsCondition) {
  MultipartScript script;
  FakeStorage storage(script.respond());
  writeFile(files_ / "f", "0123456789");
  std::optional<std::string> started;
  std::vector<std::int64_t> sent;
  // The threshold is 9 and the part size 4, so 10 bytes go in parts of 4, 4 and 2.
  const auto upload = client(storage, S3Client::Multipart(9, 4))
                          .put(
                              "k", files_ / "f", "audio/ogg", S3WriteCondition::newObject(),
                              [&](const std::string& id) {
                                // The caller learns the upload's id after the start was answered,
                                // when the storage has seen one request, and before any part is
                                // reported.
                                EXPECT_TRUE(sent.empty());
                                started = id + " after " + std::to_string(storage.seen().size());
                              },
                              [&](std::int64_t bytes) { sent.push_back(bytes); });
  EXPECT_EQ(upload, (S3Upload{"whole-3", Digest::sha256Hex("0123456789"), 10}));
  EXPECT_EQ(started, "u1 after 1");
  // The running total of the parts sent: 4, 4 or 2 bytes each.
  ASSERT_EQ(sent.size(), 3u);
  // Parts may finish in any order, so the totals can be 4, 8, 10 or 4, 6, 10 or 2, 6, 10. In each
  // case they rise and end at the full size.
  EXPECT_TRUE(std::ranges::is_sorted(sent));
  EXPECT_TRUE(sent[0] == 4 || sent[0] == 2);
  EXPECT_EQ(sent.back(), 10);

  auto seen = storage.seen();
  ASSERT_EQ(seen.size(), 5u);
  // Only the three parts in the middle are sorted. The start and the completion keep their places,
  // so the comparison still proves that they came first and last.
  std::sort(seen.begin() + 1, seen.begin() + 4,
            [](const Seen& one, const Seen& other) { return one.target < other.target; });
  EXPECT_EQ(targets(seen),
            (std::vector<std::string>{"POST /data/k?uploads", "PUT /data/k?partNumber=1&uploadId=u1",
                                      "PUT /data/k?partNumber=2&uploadId=u1",
                                      "PUT /data/k?partNumber=3&uploadId=u1", "POST /data/k?uploadId=u1"}));
  EXPECT_EQ(seen[0].header("x-amz-meta-sha256"), Digest::sha256Hex("0123456789"));
  EXPECT_EQ(seen[0].header("Content-Type"), "audio/ogg");
  EXPECT_EQ(seen[1].body + seen[2].body + seen[3].body, "0123456789");
  EXPECT_EQ(seen[3].header("x-amz-content-sha256"), Digest::sha256Hex("89"));
  // The condition is checked when the object comes into being, so it goes with the completion
  // only. The start carries the file's hash and content type instead.
  for (std::size_t index = 0; index < 4; ++index) EXPECT_EQ(seen[index].header("If-None-Match"), "(none)");
  EXPECT_EQ(seen[4].header("If-None-Match"), "*");
  const std::string part = "<Part><PartNumber>{}</PartNumber><ETag>\"part&amp;&quot;1\"</ETag></Part>";
  EXPECT_EQ(seen[4].body, "<CompleteMultipartUpload>" + fmt::format(fmt::runtime(part), 1) +
                              fmt::format(fmt::runtime(part), 2) + fmt::format(fmt::runtime(part), 3) +
                              "</CompleteMultipartUpload>");
  EXPECT_EQ(seen[4].header("x-amz-content-sha256"), Digest::sha256Hex(seen[4].body));
}

// Parts begin above the threshold, not at it: 10 bytes with a threshold of 10 is a single PUT. A
// part size of zero or less is raised to 1, since such parts would never get through a file.
TEST_F(S3ClientTest, TheThresholdItselfIsOneRequest) {
  MultipartScript script;
  FakeStorage storage(script.respond());
  writeFile(files_ / "f", "0123456789");
  client(storage, S3Client::Multipart(10, 4)).put("k", files_ / "f", "audio/ogg", S3WriteCondition::none());
  EXPECT_EQ(targets(storage.seen()), std::vector<std::string>{"PUT /data/k"});
  EXPECT_EQ(S3Client::Multipart(1, 0).partSize, 1);
  EXPECT_EQ(S3Client::Multipart(1, -5).partSize, 1);
}

// Whatever ends an upload that has started, the upload is aborted.
TEST_F(S3ClientTest, AFailedUploadIsAbortedAndLeavesNoPartFile) {
  struct Case {
    std::string name;
    std::function<void(MultipartScript&)> setUp;
    std::string code;
  };
  const Case cases[] = {
      {"completion refused",
       [](MultipartScript& s) { s.complete = [](auto& r) { s3Error(r, 412, "PreconditionFailed"); }; },
       "PreconditionFailed"},
      {"completion failed in a 200",
       [](MultipartScript& s) {
         // No status is set, so the answer is a 200 whose body holds an error. The client has to
         // read the body of a completion before it counts as a success.
         s.complete = [](auto& r) {
           r.set_content("<Error><Code>InternalError</Code></Error>", "application/xml");
         };
       },
       "InternalError"},
      {"completion unreadable",
       [](MultipartScript& s) { s.complete = [](auto& r) { r.set_content("<Other/>", "application/xml"); }; },
       "unexpected_response"},
      {"part refused", [](MultipartScript& s) { s.part = [](auto& r) { s3Error(r, 400, "InvalidPart"); }; },
       "InvalidPart"},
      {"part without ETag", [](MultipartScript& s) { s.part = [](auto& r) { r.status = 200; }; },
       "unexpected_response"},
      {"abort refused as well",
       [](MultipartScript& s) {
         // When the abort fails too, the caller must still get the error that ended the upload.
         // The 412 is expected here and the abort's 403 is not reported.
         s.complete = [](auto& r) { s3Error(r, 412, "PreconditionFailed"); };
         s.abort = [](auto& r) { s3Error(r, 403, "AccessDenied"); };
       },
       "PreconditionFailed"},
  };
  writeFile(files_ / "f", "0123456789");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MultipartScript script;
    c.setUp(script);
    FakeStorage storage(script.respond());
    const auto error = s3ErrorOf([&] {
      client(storage, S3Client::Multipart(4, 4)).put("k", files_ / "f", "a/b", S3WriteCondition::none());
    });
    EXPECT_EQ(error.code(), c.code);
    EXPECT_EQ(targets(storage.seen()).back(), "DELETE /data/k?uploadId=u1");
  }
}

TEST_F(S3ClientTest, ACancelledUploadIsStillAborted) {
  std::stop_source stop;
  MultipartScript script;
  script.part = [&](httplib::Response& response) {
    stop.request_stop();
    ok(response);
  };
  FakeStorage storage(script.respond());
  // Many more parts than go at once: those already under way when the
  // cancel came may still arrive, no later one starts.
  constexpr std::size_t partCount = 4 * S3Client::partsAtOnce;
  writeFile(files_ / "f", std::string(partCount, 'x'));
  EXPECT_THROW(client(storage, S3Client::Multipart(4, 1))
                   .put("k", files_ / "f", "a/b", S3WriteCondition::none(), {}, {}, stop.get_token()),
               CancellationError);
  // The DELETE comes last although the token is already stopped, so the abort does not obey the
  // cancellation. Otherwise the parts already stored would be left behind.
  const auto sent = targets(storage.seen());
  EXPECT_EQ(sent.back(), "DELETE /data/k?uploadId=u1");
  const auto parts = std::ranges::count_if(sent, [](const auto& t) { return t.starts_with("PUT"); });
  EXPECT_GE(parts, 1);
  EXPECT_LE(static_cast<std::size_t>(parts), S3Client::partsAtOnce);
}

TEST_F(S3ClientTest, ASourceThatShrinksAbortsTheUpload) {
  MultipartScript script;
  FakeStorage storage(script.respond());
  const auto source = files_ / "f";
  writeFile(source, "0123456789");
  const auto error = s3ErrorOf([&] {
    client(storage, S3Client::Multipart(4, 4))
        .put("k", source, "a/b", S3WriteCondition::none(),
             [&](const auto&) { std::filesystem::resize_file(source, 5); });
  });
  EXPECT_EQ(error, S3Error::io("the file is shorter than it was"));
  EXPECT_EQ(targets(storage.seen()).back(), "DELETE /data/k?uploadId=u1");
}

// The caller's hash of the file spares a read, but only while the file
// still holds those bytes: otherwise it is hashed anew and sent again, in
// one request or in parts, and the object declares the hash of its bytes.
TEST_F(S3ClientTest, AnOutdatedKnownHashIsReplacedByTheFilesOwn) {
  // The stale hash belongs to other bytes of the same length, so the file's size cannot give the
  // difference away.
  const auto stale = Digest::sha256Hex("9876543210");
  const auto fresh = Digest::sha256Hex("0123456789");
  const struct {
    std::string name;
    S3Client::Multipart multipart;
    std::vector<std::string> requests;
  } cases[] = {
      {"one request", S3Client::Multipart::standard, {"PUT /data/k"}},
      {"in parts",
       S3Client::Multipart(4, 4),
       {"POST /data/k?uploads", "PUT", "PUT", "PUT", "DELETE /data/k?uploadId=u1", "POST /data/k?uploads",
        "PUT", "PUT", "PUT", "POST /data/k?uploadId=u1"}},
  };
  writeFile(files_ / "f", "0123456789");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MultipartScript script;
    FakeStorage storage(script.respond());
    const auto upload = client(storage, c.multipart)
                            .put("k", files_ / "f", "a/b", S3WriteCondition::none(), {}, {}, {}, stale);
    EXPECT_EQ(upload.sha256, fresh);
    auto requests = targets(storage.seen());
    for (auto& request : requests)
      if (request.starts_with("PUT /data/k?")) request = "PUT";
    EXPECT_EQ(requests, c.requests);
    const auto seen = storage.seen();
    // The search runs backwards because the first start in the parts case still declares the stale
    // hash. The last start is the one that leads to the finished object.
    const auto lastStart = std::ranges::find_if(seen.rbegin(), seen.rend(), [](const Seen& request) {
      return (request.method == "PUT" && request.target == "/data/k") || request.target.ends_with("?uploads");
    });
    ASSERT_NE(lastStart, seen.rend());
    EXPECT_EQ(lastStart->header("x-amz-meta-sha256"), fresh);
  }
}

// What is sent is what was hashed: a file rewritten between its hash and its
// sending (here while its first attempt is answered) is never sent whole.
TEST_F(S3ClientTest, AFileThatChangesWhileSentFails) {
  const struct {
    std::string name;
    S3Client::Multipart multipart;
  } cases[] = {{"one request", S3Client::Multipart::standard}, {"in parts", S3Client::Multipart(4, 4)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto source = files_ / "f";
    writeFile(source, "0123456789");
    MultipartScript script;
    std::atomic<int> rewritten = 0;
    script.part = [&](httplib::Response& response) {
      // Parts are answered at the same time, so the counter is atomic and exactly one request
      // rewrites the file.
      if (rewritten++ == 0) {
        // In place and never shorter, so that parts read meanwhile find other bytes, not a cut file.
        std::fstream(source, std::ios::in | std::ios::out | std::ios::binary) << "abcdefghij";
        // The stream above is a temporary and closes at the end of its statement, so the new bytes
        // are in the file before the client hears the 503 and reads it again.
        return s3Error(response, 503, "SlowDown");
      }
      ok(response);
    };
    FakeStorage storage(script.respond());
    const auto error =
        s3ErrorOf([&] { client(storage, c.multipart).put("k", source, "a/b", S3WriteCondition::none()); });
    EXPECT_EQ(error, S3Error::io("the file changed while it was sent")) << error.what();
    const auto requests = targets(storage.seen());
    EXPECT_EQ(std::ranges::count(requests, "POST /data/k?uploadId=u1"), 0);
    // In parts, the started upload has to be aborted. As one request, the storage sees only the
    // first PUT: the changed file is noticed on the second attempt, which therefore never arrives
    // complete.
    if (c.multipart.threshold < 10) {
      EXPECT_EQ(requests.back(), "DELETE /data/k?uploadId=u1");
    } else {
      EXPECT_EQ(requests, std::vector<std::string>{"PUT /data/k"});
    }
  }
}

// The start is answered with a 200 but an empty id. There is nothing an abort could name, so the
// client reports an unexpected answer, does not call the caller back and sends no second request.
TEST_F(S3ClientTest, AStartWithoutAnUploadIDAbortsNothing) {
  FakeStorage storage([](const Seen&, std::size_t, httplib::Response& response) {
    response.set_content(
        "<InitiateMultipartUploadResult><UploadId></UploadId></InitiateMultipartUploadResult>",
        "application/xml");
  });
  writeFile(files_ / "f", "0123456789");
  std::size_t started = 0;
  const auto error = s3ErrorOf([&] {
    client(storage, S3Client::Multipart(4, 4))
        .put("k", files_ / "f", "a/b", S3WriteCondition::none(), [&](const std::string&) { ++started; });
  });
  EXPECT_EQ(error.code(), "unexpected_response");
  EXPECT_EQ(started, 0u);
  EXPECT_EQ(storage.seen().size(), 1u);
}

// An abort wants the upload gone, so NoSuchUpload counts as success. Any doubt about that, such as
// the 403 to the second call, has to reach the caller.
TEST_F(S3ClientTest, AnAbortOfAGoneUploadSucceeds) {
  FakeStorage storage([](const Seen&, std::size_t index, httplib::Response& response) {
    s3Error(response, index == 0 ? 404 : 403, index == 0 ? "NoSuchUpload" : "AccessDenied");
  });
  const auto s3 = client(storage);
  s3.abortMultipartUpload("k", "u1");
  EXPECT_EQ(s3ErrorOf([&] { s3.abortMultipartUpload("k", "u1"); }).status(), 403);
}

} // namespace
} // namespace velmora

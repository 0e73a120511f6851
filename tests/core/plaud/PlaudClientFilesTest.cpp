/*
 * Checks how PlaudClient lists recordings, reads a recording's detail and the current user, and
 * revokes a session, all through real HTTP to a fake service. The fixture starts a session and
 * gives the client the same token pair, so calls are accepted without a refresh. Tests then fill
 * the service with recordings or script a single answer, call the client and compare both the
 * result and the requests the service received. Faulty recording IDs are refused whether they come
 * from the caller or from the service.
 */
#include "core/plaud/PlaudClient.h"
#include "core/plaud/PlaudError.h"

#include "PlaudTestSupport.h"
#include "support/FakePlaudService.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::FakePlaudService;

// Ends in a slash, so adding an ID gives the path of that recording's detail.
const std::string filesPath = "/open/third-party/files/";

// Makes IDs rec-0 up to rec-(count - 1), so a recording's number is also its place in the listing.
std::vector<FakePlaudService::Recording> recordings(std::size_t count) {
  std::vector<FakePlaudService::Recording> made;
  for (std::size_t index = 0; index < count; ++index) made.push_back({.id = "rec-" + std::to_string(index)});
  return made;
}

class PlaudClientFilesTest : public ::testing::Test {
protected:
  FakePlaudService service;
  test::TempDir dir;
  std::shared_ptr<Transport> transport = test::realTransport();
  std::shared_ptr<PlaudClient> plaud;

  void SetUp() override {
    // The session has to exist before the client calls. The client's tokens carry obtained time 0,
    // yet calls go out with a-live, since a plain call does not refresh by age.
    service.startSession("a-live", "r-live");
    plaud = PlaudClient::make(service.apiBase(), TokenStore(dir / "tokens.json"),
                              {"a-live", "r-live", "bearer", 0}, transport, transport, test::quickOptions());
  }

  // Gives the query string of each listing request, so its size is the number of pages asked for.
  std::vector<std::string> pagesAsked() const {
    std::vector<std::string> queries;
    for (const auto& request : service.requests("GET", filesPath)) queries.push_back(request.query);
    return queries;
  }

  // Returns the error's text, or "no failure" when the body ends normally. Exceptions of other
  // types are left to fail the test.
  template <typename Body> static std::string failureOf(Body body) {
    try {
      body();
    } catch (const PlaudError& error) {
      return error.description();
    }
    return "no failure";
  }
};

TEST_F(PlaudClientFilesTest, ListsPageByPageUntilAShortPage) {
  // Pairs of recordings and expected requests. A page holds 100, and only a shorter page ends the
  // listing: 250 gives 100, 100 and 50, while exactly 100 needs a second, empty page to show the
  // end.
  const std::vector<std::pair<std::size_t, std::size_t>> cases{{0, 1}, {100, 2}, {250, 3}};
  for (const auto& [count, pages] : cases) {
    // Each case has its own service, so the request count starts from zero.
    FakePlaudService cloud;
    cloud.startSession("a-live", "r-live");
    cloud.setRecordings(recordings(count));
    auto client =
        PlaudClient::make(cloud.apiBase(), TokenStore(dir / "tokens.json"), {"a-live", "r-live", "bearer", 0},
                          transport, transport, test::quickOptions());
    const auto listed = client->listAll();
    ASSERT_EQ(listed.size(), count);
    // back() on an empty vector is undefined, so the case without recordings skips it.
    if (count > 0) {
      EXPECT_EQ(listed.back().id, "rec-" + std::to_string(count - 1));
    }
    const auto asked = cloud.requests("GET", filesPath);
    ASSERT_EQ(asked.size(), pages) << count;
    for (std::size_t page = 0; page < pages; ++page)
      EXPECT_EQ(asked[page].query, "page=" + std::to_string(page + 1) + "&page_size=100");
    EXPECT_EQ(asked[0].header("Authorization"), "Bearer a-live");
  }
}

TEST_F(PlaudClientFilesTest, KeepsTheFirstOfRepeatedIDs) {
  auto cloud = recordings(150);
  // Place 120 is on the second page and repeats an ID from the first, so repeats must be found
  // across pages. Of 150 recordings 149 remain, and the kept one has the default name "Meeting",
  // not "Again".
  cloud[120] = {.id = "rec-3", .name = "Again"};
  service.setRecordings(cloud);
  const auto listed = plaud->listAll();
  ASSERT_EQ(listed.size(), 149u);
  EXPECT_EQ(listed[3].id, "rec-3");
  EXPECT_EQ(listed[3].name, "Meeting");
}

TEST_F(PlaudClientFilesTest, AFaultyIDFailsTheWholeListing) {
  auto cloud = recordings(450);
  // Place 420 is on the last of five pages (four of 100 and one of 50). The dot is not allowed in
  // an ID, and the good recordings read before it are not returned either.
  cloud[420].id = "bad.id";
  service.setRecordings(cloud);
  EXPECT_EQ(failureOf([&] { plaud->listAll(); }),
            "unexpected recording response: recording ID has unexpected characters");
  EXPECT_EQ(pagesAsked().size(), 5u);
}

TEST_F(PlaudClientFilesTest, AnUnreadablePageIsAParseError) {
  // Valid JSON without the `data` list. It must not pass for an empty page, which would end the
  // listing as if there were no recordings.
  service.script("GET", filesPath, {200, R"({"page":1})", {{"x-request-id", "q-7"}}});
  EXPECT_EQ(failureOf([&] { plaud->listAll(); }),
            "unexpected list response: missing field `data` (request id q-7)");
}

TEST_F(PlaudClientFilesTest, ReadsTheCurrentUser) {
  EXPECT_EQ(plaud->currentUser(), (PlaudUser{"user-1", "Ada"}));
  // Replaces the user with one that lacks `id`, the field the client cannot do without.
  service.setUserBody(R"({"nickname":"Ada"})");
  const auto failure = failureOf([&] { plaud->currentUser(); });
  EXPECT_EQ(failure.rfind("unexpected user response: missing field `id` (request id req-", 0), 0u) << failure;
}

TEST_F(PlaudClientFilesTest, ReadsARecordingsDetail) {
  service.setRecordings(
      {{.id = "rec-1", .serialNumber = "SN1", .presignedURL = "https://b.s3.amazonaws.com/a.opus"},
       {.id = "rec-2"}});
  const auto withLink = plaud->detail("rec-1");
  EXPECT_EQ(withLink.detail.presignedURL, "https://b.s3.amazonaws.com/a.opus");
  EXPECT_EQ(withLink.detail.serialNumber, "SN1");
  EXPECT_EQ(withLink.requestID.value_or("").rfind("req-", 0), 0u);
  // A recording without a link gives an empty optional, not an error.
  EXPECT_EQ(plaud->detail("rec-2").detail.presignedURL, std::nullopt);
  EXPECT_EQ(service.requests("GET", filesPath + "rec-1").size(), 1u);
}

TEST_F(PlaudClientFilesTest, ADetailForAnotherRecordingIsRefused) {
  service.script(
      "GET", filesPath + "rec-1",
      {200, R"({"id":"REC-1","start_at":"2024-05-01T10:00:00Z","duration":1})", {{"x-request-id", "q-1"}}});
  EXPECT_EQ(failureOf([&] { plaud->detail("rec-1"); }),
            "unexpected detail response: response is for a different recording (request id q-1)");
}

TEST_F(PlaudClientFilesTest, ARemovedRecordingIsNotFound) {
  EXPECT_EQ(failureOf([&] { plaud->detail("gone"); }).rfind("not found (HTTP 404) (request id req-", 0), 0u);
}

TEST_F(PlaudClientFilesTest, FaultyIDsAreRefusedBeforeAnyRequest) {
  // One ID for each way to fail: empty, one character over the limit of 128, a slash that would
  // alter the path, a space and a non-ASCII letter.
  for (const auto& id : {std::string(), std::string(129, 'a'), std::string("a/b"), std::string("a b"),
                         std::string("\xc3\xa9")})
    EXPECT_EQ(failureOf([&] { plaud->detail(id); }),
              "unexpected recording response: recording ID has unexpected characters")
        << id;
  EXPECT_TRUE(service.requests().empty());
  // 124 letters plus "_-Z9" make exactly 128 characters, the longest ID accepted, and cover the
  // other kinds of allowed character.
  EXPECT_NO_THROW(validateRecordingID(std::string(124, 'a') + "_-Z9"));
}

TEST_F(PlaudClientFilesTest, RevokeEndsTheSession) {
  plaud->revoke();
  const auto sent = service.requests("POST", "/open/third-party/users/current/revoke");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer a-live");
  EXPECT_EQ(sent[0].header("Accept"), "application/json");
  EXPECT_EQ(sent[0].body, "");
  // The service itself has given up the session, so the revoke did more than return without an
  // error.
  EXPECT_EQ(service.accessToken(), "");
}

} // namespace
} // namespace velmora

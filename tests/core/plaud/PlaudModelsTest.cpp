/*
 * Feeds small JSON texts to the Plaud model types and compares the decoded values, default values
 * and error texts with what is expected. Failing input goes through one helper that turns whatever
 * was thrown into text, so a test can pin the exact message or just the fact of failure. Time
 * texts are checked twice, by calling the parser directly and by decoding a model that carries the
 * text, which shows that both paths agree. The description checks cover which values stay out of
 * printed forms. No state passes from one test to another.
 */
#include "core/plaud/PlaudModels.h"
#include "core/foundation/DecodingError.h"
#include "core/foundation/SerdeJSON.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Gives the sentinel "decoded" when nothing is thrown, so comparing for inequality with it asserts
// a failure without pinning its wording. The exception is described inside the handler because
// std::current_exception is null once the handler has ended.
template <typename T> std::string decodeFailure(const std::string& json) {
  try {
    SerdeJSON::decode<T>(json);
  } catch (...) {
    return describeDecodingError(std::current_exception());
  }
  return "decoded";
}

// The text is pasted in unescaped, so a quote or backslash in it would break the JSON itself. The
// name is left out on purpose of brevity: a summary decodes without one.
std::string summaryWithStart(const std::string& startAt) {
  return R"({"id":"r1","start_at":")" + startAt + R"(","duration":1})";
}

TEST(PlaudUserTest, DisplayNameIsTheNicknameWhenItHoldsText) {
  EXPECT_EQ(SerdeJSON::decode<PlaudUser>(R"({"id":"u1"})"), (PlaudUser{"u1", std::nullopt}));
  EXPECT_EQ(SerdeJSON::decode<PlaudUser>(R"({"id":"u1","nickname":null})").displayName(), std::nullopt);
  // A nickname of nothing but spaces counts as none, while one with text comes back untrimmed, as
  // the next check shows.
  EXPECT_EQ(SerdeJSON::decode<PlaudUser>(R"({"id":"u1","nickname":"   "})").displayName(), std::nullopt);
  EXPECT_EQ(SerdeJSON::decode<PlaudUser>(R"({"id":"u1","nickname":" Ada "})").displayName(), " Ada ");
  EXPECT_NE(decodeFailure<PlaudUser>(R"({"id":7})"), "decoded");
}

TEST(PlaudUserTest, TextFormHidesTheNickname) {
  EXPECT_EQ((PlaudUser{"u1", "Ada"}).description(), "PlaudUser(id: u1, nickname: <redacted>)");
}

TEST(ListPageTest, DecodesPagesAndTheirSummaries) {
  EXPECT_EQ(SerdeJSON::decode<ListPage>(R"({"data":[]})"), (ListPage{{}, std::nullopt, std::nullopt}));
  const auto page = SerdeJSON::decode<ListPage>(
      R"({"data":[{"id":"r1","name":null,"start_at":"2024-05-01T10:00:00Z","duration":0,"extra":1},)"
      R"({"id":"r2","name":"Call","start_at":"2024-05-01 10:00:00","duration":1500,"serial_number":"SN9"}],)"
      R"("page":2,"page_size":100})");
  // Both records mean this instant: a start time without a zone is read as UTC. The null name
  // becomes an empty string, and the unknown key "extra" is ignored.
  const auto start = Timestamp::fromParts(1'714'557'600, 0);
  EXPECT_EQ(page, (ListPage{{RecordingSummary{"r1", "", start, 0, std::nullopt},
                             RecordingSummary{"r2", "Call", start, 1500, "SN9"}},
                            2,
                            100}));
}

TEST(ListPageTest, ReportsTheFirstFaultyField) {
  // A fault at the top level is reported without a path; inside a list element the path with its
  // index follows.
  EXPECT_EQ(decodeFailure<ListPage>(R"({"page":1})"), "missing field `data`");
  EXPECT_EQ(decodeFailure<ListPage>(R"({"data":[{"id":"r1","duration":1}]})"),
            "missing field `start_at` at `data[0]`");
  EXPECT_NE(decodeFailure<ListPage>(R"({"data":[],"page":-1})"), "decoded");
  for (const auto* duration : {"12.5", "-1", "\"5\""})
    EXPECT_NE(
        decodeFailure<RecordingSummary>(
            std::string(R"({"id":"r1","start_at":"2024-05-01T10:00:00Z","duration":)") + duration + "}"),
        "decoded")
        << duration;
}

TEST(PlaudTimeTest, AcceptsTheServicesTimeForms) {
  // An offset is subtracted to reach UTC: 10:00 at +02:00 is 08:00Z, so 1714557600 - 7200 =
  // 1714550400. A leap second has no instant of its own and falls on the second before, 23:59:59.
  const std::vector<std::pair<std::string, Timestamp>> cases{
      {"2024-05-01T10:00:00Z", Timestamp::fromParts(1'714'557'600, 0)},
      {"2024-05-01 10:00:00", Timestamp::fromParts(1'714'557'600, 0)},
      {"2024-05-01T10:00:00.123456+02:00", Timestamp::fromParts(1'714'550'400, 123'456'000)},
      {"2024-05-01t10:00:00,5z", Timestamp::fromParts(1'714'557'600, 500'000'000)},
      {"2024-05-01T10:00:00+0200", Timestamp::fromParts(1'714'550'400, 0)},
      {"2024-05-01T10:00:00+02", Timestamp::fromParts(1'714'550'400, 0)},
      {"2024-06-30T23:59:60Z", Timestamp::fromParts(1'719'791'999, 0)},
  };
  for (const auto& [text, instant] : cases) {
    EXPECT_EQ(parsePlaudTime(text), instant) << text;
    EXPECT_EQ(SerdeJSON::decode<RecordingSummary>(summaryWithStart(text)).startAt, instant) << text;
  }
}

TEST(PlaudTimeTest, RefusesOtherTexts) {
  // In turn: a day the month lacks, hour 24, a tenth fraction digit, a date without a time, and a
  // trailing space.
  for (const auto* text : {"2024-02-30T10:00:00Z", "2024-05-01T24:00:00Z", "2024-05-01T10:00:00.1234567890Z",
                           "2024-05-01", "2024-05-01T10:00:00Z "}) {
    EXPECT_THROW(parsePlaudTime(text), PlaudTimeError) << text;
    // The decoder reports the place of the bad time and leaves out the text itself.
    EXPECT_EQ(decodeFailure<ListPage>(R"({"data":[)" + summaryWithStart(text) + "]}"),
              "invalid value at `data[0].start_at`")
        << text;
  }
}

TEST(RecordingDetailTest, DecodesTheLinkWhenThereIsOne) {
  const auto detail = SerdeJSON::decode<RecordingDetail>(
      R"({"id":"r1","name":"Call","start_at":"2024-05-01T10:00:00Z","duration":5,"presigned_url":"https://x"})");
  EXPECT_EQ(detail.presignedURL, "https://x");
  EXPECT_EQ(SerdeJSON::decode<RecordingDetail>(summaryWithStart("2024-05-01T10:00:00Z")).presignedURL,
            std::nullopt);
}

TEST(TokenResponseTest, DecodesTheTokenAnswer) {
  EXPECT_EQ(SerdeJSON::decode<TokenResponse>(R"({"access_token":"a","refresh_token":"r"})"),
            (TokenResponse{"a", "r", "bearer", std::nullopt}));
  EXPECT_EQ(SerdeJSON::decode<TokenResponse>(
                R"({"access_token":"a","refresh_token":"r","token_type":"Bearer","expires_in":null})"),
            (TokenResponse{"a", "r", "Bearer", std::nullopt}));
  // Leaving token_type out gives "bearer", but an explicit null is refused. For expires_in, null
  // and absence mean the same.
  EXPECT_NE(decodeFailure<TokenResponse>(R"({"access_token":"a","refresh_token":"r","token_type":null})"),
            "decoded");
  EXPECT_NE(decodeFailure<TokenResponse>(R"({"access_token":"a","refresh_token":"r","expires_in":"60"})"),
            "decoded");
}

TEST(TokenResponseTest, TextFormShowsNoToken) {
  EXPECT_EQ((TokenResponse{"secret-a", "secret-r", "bearer", 60}).description(),
            "TokenResponse(token_type: bearer, ..)");
}

} // namespace
} // namespace velmora

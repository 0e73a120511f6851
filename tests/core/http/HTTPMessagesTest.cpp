/*
 * Pins down the value types of an HTTP exchange: an ordered header list whose names match without
 * regard to case, a response that derives success, request id and retry delay from its status and
 * headers, and form encoding. The header tests compare whole field vectors, so order and the
 * spelling of names count as much as values. The response tests lean on the same lookup, since
 * they find their headers by name.
 */
#include "core/http/FormField.h"
#include "core/http/HTTP.h"
#include "core/http/HTTPHeaders.h"
#include "core/http/HTTPResponse.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using Field = HTTPHeaders::Field;
using std::chrono::seconds;

TEST(HTTPHeadersTest, AssigningAnExistingNameReplacesItInPlaceWithTheNewCase) {
  // X-Last stands behind the replaced field, so removing and appending instead of replacing would
  // show as a changed order.
  HTTPHeaders headers{{"Accept", "application/json"}, {"Content-Type", "text/plain"}, {"X-Last", "1"}};
  headers.set("content-type", "application/json");
  EXPECT_EQ(headers.fields(),
            (std::vector<Field>{
                {"Accept", "application/json"}, {"content-type", "application/json"}, {"X-Last", "1"}}));
}

TEST(HTTPHeadersTest, AssigningANewNameAppendsAndAbsenceRemoves) {
  HTTPHeaders headers{{"Accept", "a"}, {"X-Trace", "t"}};
  headers.set("Authorization", "Bearer k");
  // An empty optional removes the field, here X-Trace despite the other case; on the next line the
  // absent name leaves the list unchanged.
  headers.set("x-trace", std::nullopt);
  headers.set("Not-There", std::nullopt);
  EXPECT_EQ(headers.fields(), (std::vector<Field>{{"Accept", "a"}, {"Authorization", "Bearer k"}}));
}

TEST(HTTPHeadersTest, ALiteralListKeepsOneFieldPerNameInTheFirstPosition) {
  // The later "a" overwrites both value and spelling of "A" but keeps its first slot, as repeated
  // calls of set would.
  const HTTPHeaders headers{{"A", "1"}, {"B", "x"}, {"a", "2"}};
  EXPECT_EQ(headers.fields(), (std::vector<Field>{{"a", "2"}, {"B", "x"}}));
}

TEST(HTTPHeadersTest, LookupIgnoresCaseAndIterationFollowsOrder) {
  const HTTPHeaders headers{{"Content-Type", "text/plain"}, {"ETag", "\"e\""}};
  EXPECT_EQ(headers.value("CONTENT-TYPE"), "text/plain");
  EXPECT_EQ(headers.value("etag"), "\"e\"");
  EXPECT_EQ(headers.value("Content-Length"), std::nullopt);
  std::vector<std::string> names;
  for (const auto& field : headers) names.push_back(field.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Content-Type", "ETag"}));
}

TEST(HTTPHeadersTest, ReceivedFieldsJoinRepeatedNamesInTheFirstPosition) {
  // Unlike a literal list, where the last value wins, repeated names are joined with ", " under
  // the first spelling. Fields in between don't break the join, and an empty value is kept.
  const auto headers = HTTPHeaders::received(
      {{"Set-Thing", "a"}, {"ETag", "\"e\""}, {"set-thing", "b"}, {"X-Empty", ""}, {"SET-THING", "c"}});
  EXPECT_EQ(headers.fields(),
            (std::vector<Field>{{"Set-Thing", "a, b, c"}, {"ETag", "\"e\""}, {"X-Empty", ""}}));
  EXPECT_TRUE(HTTPHeaders::received({}).fields().empty());
}

TEST(HTTPResponseTest, SuccessIsExactlyTheTwoHundreds) {
  for (const auto& [status, success] : std::vector<std::pair<int, bool>>{
           {199, false}, {200, true}, {204, true}, {299, true}, {300, false}, {404, false}}) {
    EXPECT_EQ((HTTPResponse{status, {}, {}}.isSuccess()), success) << status;
  }
}

TEST(HTTPResponseTest, RequestIDPrefersXRequestID) {
  EXPECT_EQ((HTTPResponse{200, {{"Request-Id", "r-1"}}, {}}.requestID()), std::optional<std::string>("r-1"));
  // X-Request-ID wins although it comes second, so the choice goes by name and not by position.
  EXPECT_EQ((HTTPResponse{200, {{"request-id", "r-1"}, {"X-Request-ID", "x-1"}}, {}}.requestID()), "x-1");
  EXPECT_EQ((HTTPResponse{200, {{"X-Trace", "t"}}, {}}.requestID()), std::nullopt);
}

TEST(HTTPResponseTest, RetryAfterReadsOnlyNonNegativeDeltaSeconds) {
  // After trimming, one optional sign and then only digits are accepted. "-0" passes because its
  // value is zero. 9223372036854775807 is the largest signed 64-bit count; one more gives no value
  // instead of a wrapped one.
  const std::vector<std::pair<std::string, std::optional<seconds>>> cases{
      {"120", seconds(120)},   {"  7  ", seconds(7)},
      {"\t7\r\n", seconds(7)}, {"\u00A07\u2003", seconds(7)}, // Unicode white space is trimmed too
      {"+5", seconds(5)},      {"0", seconds(0)},
      {"-0", seconds(0)},      {"9223372036854775807", seconds(9223372036854775807)},
      {"-5", std::nullopt},    {"1.5", std::nullopt},
      {"soon", std::nullopt},  {"Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt},
      {"", std::nullopt},      {"+", std::nullopt},
      {"++5", std::nullopt},   {"1 2", std::nullopt},
      {"+-0", std::nullopt},   {"-+0", std::nullopt},
      {"-", std::nullopt},     {"- 5", std::nullopt},
      {"0x10", std::nullopt},  {"9223372036854775808", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ((HTTPResponse{503, {{"Retry-After", text}}, {}}.retryAfter()), expected) << '"' << text << '"';
  }
  EXPECT_EQ(HTTPResponse{}.retryAfter(), std::nullopt);
}

TEST(FormFieldTest, EncodesAsBrowsersEncodeForms) {
  // A space becomes "+", other escapes are uppercase hex of the UTF-8 bytes, so é gives two:
  // %C3%A9.
  EXPECT_EQ(FormField::urlEncoded({{"a b", "c&d=é"}, {"empty", ""}}), "a+b=c%26d%3D%C3%A9&empty=");
  EXPECT_EQ(FormField::urlEncoded({{"keep", "AZaz09*-._"}, {"escape", "~/?+\n"}}),
            "keep=AZaz09*-._&escape=%7E%2F%3F%2B%0A");
  // One pair of empty strings still yields its "=", which keeps it distinct from a form without
  // fields.
  EXPECT_EQ(FormField::urlEncoded({{"", ""}}), "=");
  EXPECT_EQ(FormField::urlEncoded({}), "");
}

TEST(HTTPTest, UserAgentNamesTheVersion) { EXPECT_EQ(HTTP::userAgent, "velmora/0.4.0"); }

} // namespace
} // namespace velmora

/*
 * Checks the HTTP layer that the model clients share: how it forms addresses, queries, headers and
 * JSON bodies, when it repeats a request, and how it turns failures into ModelError. Requests go
 * over a loopback transport to a scripted service, which records them for the assertions.
 * response() returns an HTTP answer with its status, while call() throws for one outside 2xx;
 * decode() and answer() then work on the body text. Retry waits go to a recorder, so tests can
 * check their length. One test reads a raw socket because the order of the header fields matters
 * there.
 */
#include "core/models/ModelHTTP.h"

#include "ModelsTestSupport.h"
#include "core/http/HTTP.h"
#include "support/RawSocketServer.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using test::Answer;
using test::FakeModelService;
using test::json;
using test::RecordedWaits;
using test::thrownBy;

class ModelHTTPTest : public testing::Test {
protected:
  // Without a base the layer talks to the fixture's fake. Every layer made here reports to the
  // same wait recorder.
  ModelHTTP http(ModelProvider provider = ModelProvider::openai,
                 std::optional<std::string> base = std::nullopt) {
    return ModelHTTP(provider, base.value_or(fake.base()), test::loopbackTransport(),
                     ModelClients::retryPolicy, waits.sleeper());
  }
  // Uses response() and not call(), so a test can read an error status such as 503 from the result
  // instead of catching an exception.
  HTTPResponse get(const ModelHTTP& layer, const std::vector<FormField>& query = {},
                   HTTPHeaders headers = {}) {
    return layer.response("GET", "/v1/models", query, std::move(headers), HTTPBody::none(), 60s);
  }

  FakeModelService fake;
  RecordedWaits waits;
};

TEST_F(ModelHTTPTest, BasesThatFormNoAddressFailBeforeAnythingIsSent) {
  // The bases fail for different reasons: a space in the host, no http scheme, another scheme, no
  // host, a query, a fragment, and nothing at all. A query or fragment has to be refused because
  // the request path is appended to the base.
  for (const std::string base : {"http://local host:1234", "localhost:1234", "ftp://127.0.0.1", "http://",
                                 "http://127.0.0.1:1234?x=1", "http://127.0.0.1:1234#top", ""}) {
    SCOPED_TRACE(base);
    const auto error = thrownBy<ModelError>([&] { get(http(ModelProvider::local, base)); });
    EXPECT_EQ(error,
              ModelError::network(ModelProvider::local, "invalid base URL", TransportError::Kind::other));
    EXPECT_EQ(error.description(), "network error talking to Local: invalid base URL");
  }
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(ModelHTTPTest, QueryItemsKeepTheirOrderAndAnEmptyQueryAddsNoQuestionMark) {
  fake.script("GET", "/v1/models", {json("{}")});
  get(http());
  get(http(), {{"limit", "1000"}, {"after_id", "claude-3-5/x y"}});
  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].query, "");
  // Values are form-encoded: "/" becomes %2F and the space becomes "+", while the hyphens stay as
  // they are.
  EXPECT_EQ(requests[1].query, "limit=1000&after_id=claude-3-5%2Fx+y");
}

TEST_F(ModelHTTPTest, TheStandardHeadersReplaceTheCallersOwn) {
  fake.script("GET", "/v1/models", {json("{}")});
  get(http(), {}, {{"accept", "text/plain"}, {"X-One", "1"}, {"user-agent", "other"}});
  const auto request = fake.requests().at(0);
  // The caller wrote "accept" and "user-agent" in lower case, so replacing them has to ignore
  // case. X-One has no standard counterpart and passes through.
  EXPECT_EQ(request.header("Accept"), "application/json");
  EXPECT_EQ(request.header("User-Agent"), HTTP::userAgent);
  EXPECT_EQ(request.header("X-One"), "1");
  // The lookup by name above yields one value; counting the fields shows that no second Accept was
  // sent.
  EXPECT_EQ(std::count_if(request.headers.begin(), request.headers.end(),
                          [](const auto& field) { return field.first == "Accept"; }),
            1);
}

TEST_F(ModelHTTPTest, OnlyBusyAnswersAreRetriedAndOnlyOnce) {
  // The wait is given as a range because the delay without a retry-after header is not a fixed
  // value: it may be anything from 5 s to 7.5 s. Where the server names a delay, both bounds are
  // equal.
  struct Case {
    const char* name;
    std::vector<Answer> answers;
    int expectedStatus;
    std::size_t expectedRequests;
    std::chrono::nanoseconds leastWait;
    std::chrono::nanoseconds mostWait;
  };
  // Two requests mean one retry. In "503 twice" a good third answer is ready but must stay unused,
  // so the second 503 is the result. A requested 120 s is cut to 60 s, while 10 s is followed
  // exactly. A 501 is final although it is a 5xx status like 500 and 503.
  const std::vector<Case> cases{
      {"503 then 200", {json("", 503), json("{}")}, 200, 2, 5s, 7500ms},
      {"503 twice", {json("", 503), json("", 503), json("{}")}, 503, 2, 5s, 7500ms},
      {"500 then 200", {json("", 500), json("{}")}, 200, 2, 5s, 7500ms},
      {"429 asking for 120 s waits 60 s",
       {json("", 429, {{"retry-after", "120"}}), json("{}")},
       200,
       2,
       60s,
       60s},
      {"429 asking for 10 s", {json("", 429, {{"Retry-After", "10"}}), json("{}")}, 200, 2, 10s, 10s},
      {"501 is final", {json("", 501), json("{}")}, 501, 1, 0s, 0s},
      {"400 is final", {json("", 400), json("{}")}, 400, 1, 0s, 0s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own service and recorder, so request and wait counts start from zero.
    FakeModelService service;
    RecordedWaits recorded;
    service.script("GET", "/v1/models", c.answers);
    const ModelHTTP layer(ModelProvider::openai, service.base(), test::loopbackTransport(),
                          ModelClients::retryPolicy, recorded.sleeper());
    EXPECT_EQ(get(layer).status, c.expectedStatus);
    EXPECT_EQ(service.requests().size(), c.expectedRequests);
    const auto waited = recorded.waits();
    // There is one wait before each repeated request, so two requests give one wait and a single
    // request gives none. The size has to be right before the first wait is read.
    ASSERT_EQ(waited.size(), c.expectedRequests - 1);
    if (!waited.empty()) {
      EXPECT_GE(waited[0], c.leastWait);
      EXPECT_LE(waited[0], c.mostWait);
    }
  }
}

TEST_F(ModelHTTPTest, ARefusedConnectionFailsAtOnceAsCannotConnect) {
  const auto error = thrownBy<ModelError>([&] { get(http(ModelProvider::local, test::refusingBase())); });
  EXPECT_EQ(error.kind(), ModelError::Kind::network);
  EXPECT_EQ(error.transportKind(), TransportError::Kind::cannotConnect);
  EXPECT_TRUE(error.isConnectionFailure());
  EXPECT_TRUE(waits.waits().empty()) << "a network failure is never retried";
}

TEST_F(ModelHTTPTest, ACancelledCallEndsWithTheCancellationItself) {
  fake.script("GET", "/v1/models", {json("{}")});
  std::stop_source cancel;
  // The stop is requested before the call begins, so the call finds it already set. The
  // cancellation has to come out as its own type, not wrapped in a ModelError, so that callers can
  // tell it from a failed request.
  cancel.request_stop();
  EXPECT_THROW(http().response("GET", "/v1/models", {}, {}, HTTPBody::none(), 60s, cancel.get_token()),
               CancellationError);
}

TEST_F(ModelHTTPTest, CallsFailWithTheClassifiedErrorOutside2xx) {
  fake.script("GET", "/v1/models",
              {json(R"({"error":{"code":"invalid_api_key"}})", 401, {{"x-request-id", "req_9"}})});
  // The code comes from the body and the request id from the x-request-id header.
  const auto error =
      thrownBy<ModelError>([&] { http().call("GET", "/v1/models", {}, {}, HTTPBody::none(), 60s); });
  EXPECT_EQ(error, ModelError::api(ModelProvider::openai, 401, ErrorClass::key, "invalid_api_key", "req_9"));
}

TEST_F(ModelHTTPTest, DecodingFailuresNameTheAnswerKind) {
  struct Shape {
    std::vector<std::string> data;
  };
  const auto layer = http();
  // An empty body is not JSON at all, which gives the fixed message "invalid JSON". The array
  // below is valid JSON whose second element has the wrong type, so its message has to be a
  // different one.
  auto error = thrownBy<ModelError>([&] { layer.decode<std::vector<int>>("", "models", "req_1"); });
  EXPECT_EQ(error, ModelError::parse(ModelProvider::openai, "models", "invalid JSON", "req_1"));
  EXPECT_EQ(error.description(), "unexpected models response from OpenAI: invalid JSON (request id req_1)");

  error =
      thrownBy<ModelError>([&] { layer.decode<std::vector<int>>(R"([1,"2"])", "response", std::nullopt); });
  EXPECT_EQ(error.subject(), "response");
  EXPECT_NE(error.message(), "invalid JSON");
}

TEST_F(ModelHTTPTest, AnAnswerMustHoldMoreThanWhiteSpace) {
  const auto layer = http(ModelProvider::local);
  // The request id goes into the error as well, so an unusable answer can still be traced to its
  // request.
  const auto error = thrownBy<ModelError>([&] { layer.answer(" \t\n\r\n  ", "req_2"); });
  EXPECT_EQ(error, ModelError::answer(ModelProvider::local, ModelError::AnswerProblem::empty, "req_2"));
  // The white space test only decides whether there is an answer; the text itself is returned
  // untrimmed.
  EXPECT_EQ((layer.answer("  word  ", "req_3")), (GenerateResult{"  word  ", "req_3"}));
  EXPECT_EQ((layer.answer("x", std::nullopt)), (GenerateResult{"x", std::nullopt}));
}

TEST_F(ModelHTTPTest, ABodyThatCannotBeWrittenFailsLocally) {
  // The byte \xC3 opens a two-byte UTF-8 sequence that is never completed, so the text cannot be
  // written as JSON. The failure arises while the body is being built, before there is a request
  // to send.
  const auto error = thrownBy<ModelError>(
      [&] { http().jsonBody(JsonObjectBuilder().set("input", std::string("caf\xC3")).build()); });
  EXPECT_EQ(error.kind(), ModelError::Kind::unencodable);
  EXPECT_EQ(error.errorClass(), ErrorClass::rejected);
  // "b" is set first but "a" is written first: keys are sorted and "/" is escaped, so equal
  // content gives equal bytes.
  EXPECT_EQ(http().jsonBody(JsonObjectBuilder().set("b", 1).set("a", "x/y").build()),
            HTTPBody::data(R"({"a":"x\/y","b":1})", "application/json"));
}

// The fields a request carries on the wire, in order, as the provider sees
// them; only a raw socket keeps that order.
TEST(ModelHTTPWireTest, CallerFieldsComeFirstThenAcceptAndUserAgent) {
  // The Content-Length of 2 matches the body "{}", so the client knows where the answer ends.
  test::RawSocketServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
  const ModelHTTP layer(ModelProvider::anthropic, server.url(""), test::loopbackTransport(),
                        ModelClients::retryPolicy, Sleeper::none());
  layer.response("POST", "/v1/messages", {}, {{"x-api-key", "k"}, {"anthropic-version", "2023-06-01"}},
                 HTTPBody::data("{}", "application/json"), 60s);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& raw = requests[0];
  std::vector<std::string> names;
  // Starts after the request line and takes one header line per round, keeping the text before the
  // colon. A line break found right at the current position is the empty line that ends the
  // headers, and the loop stops there, ahead of the body.
  for (std::size_t at = raw.find("\r\n") + 2; at < raw.size();) {
    const auto end = raw.find("\r\n", at);
    if (end == at) break;
    const auto line = raw.substr(at, end - at);
    names.push_back(line.substr(0, line.find(':')));
    at = end + 2;
  }
  // The places of Host and Content-Length are not part of this check, so they are taken out before
  // the comparison.
  std::erase_if(names, [](const std::string& name) { return name == "Host" || name == "Content-Length"; });
  EXPECT_EQ(names, (std::vector<std::string>{"x-api-key", "anthropic-version", "Accept", "User-Agent",
                                             "Content-Type"}));
}

} // namespace
} // namespace velmora

/*
 * Runs the update client against a fake server that each test controls, and checks which base
 * texts count as a server, which address follows from a base, and what latest() returns or throws.
 * Failures of status, content, size, host and network all arrive as one error type,
 * UpdateCheckError. The tests compare both its case and the fixed sentence shown for it. Servers
 * are local to their test, so no answer or request count carries over.
 */
#include "core/update/UpdateClient.h"

#include "UpdateTestSupport.h"
#include "core/http/HTTP.h"
#include "core/update/UpdateCheckError.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using test::FakeUpdateServer;

// Runs the body and hands back a copy of the error, which outlives the handler. nullopt means that
// the body finished normally; an exception of another type passes through and fails the test.
template <typename Body> std::optional<UpdateCheckError> failureOf(Body&& body) {
  try {
    body();
  } catch (const UpdateCheckError& error) {
    return error;
  }
  return std::nullopt;
}

TEST(UpdateClientTest, ThereIsAnUpdateServerOnlyWhereTheBaseNamesOne) {
  // A base needs the scheme http or https and a host. A query is refused here, although
  // manifestURL below keeps one when it is given such an address.
  for (const std::string base : {"", " ", "updates.example.com", "ftp://updates.example.com", "https://",
                                 "https:///velmora", "https://updates.example.com/?channel=beta"}) {
    EXPECT_EQ(UpdateClient::serverBase(base), std::nullopt) << '"' << base << '"';
  }
  for (const std::string base : {"https://updates.example.com", "http://127.0.0.1:8080/velmora"}) {
    EXPECT_EQ(UpdateClient::serverBase(base), Url::parse(base));
  }
}

TEST(UpdateClientTest, TheManifestLiesUnderTheBasesPath) {
  // The file name is appended to the base's path with exactly one slash, so /velmora and /velmora/
  // give the same address. Ordinary relative resolution would replace the last segment instead. A
  // query moves behind the new path: /a?channel=beta becomes /a/latest.json?channel=beta.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"https://updates.example.com", "https://updates.example.com/latest.json"},
      {"https://updates.example.com/", "https://updates.example.com/latest.json"},
      {"https://updates.example.com/velmora", "https://updates.example.com/velmora/latest.json"},
      {"https://updates.example.com/velmora/", "https://updates.example.com/velmora/latest.json"},
      {"http://127.0.0.1:8080/a?channel=beta", "http://127.0.0.1:8080/a/latest.json?channel=beta"},
  };
  for (const auto& [base, expected] : cases)
    EXPECT_EQ(UpdateClient::manifestURL(*Url::parse(base)), expected);
}

TEST(UpdateClientTest, FetchesTheManifestWithItsUserAgent) {
  FakeUpdateServer server;
  server.publish("0.5.0", "2.36");
  const auto manifest = UpdateClient(test::quickTransport(), server.base()).latest();
  EXPECT_EQ(manifest.version, (AppVersion{0, 5, 0}));
  EXPECT_EQ(manifest.minimumSystem, (SystemVersion{2, 36, 0}));
  // This has to stop the test on failure, because front() on an empty list is undefined.
  ASSERT_EQ(server.requests(), 1);
  const auto headers = server.headers().front();
  EXPECT_EQ(headers.find("User-Agent")->second, HTTP::userAgent);
  // The literal pins the text itself; the comparison above would follow any change to the
  // constant.
  EXPECT_EQ(HTTP::userAgent, "velmora/0.4.0");
}

TEST(UpdateClientTest, EveryFailureIsOneCaseWithAFixedText) {
  FakeUpdateServer server;
  // The rows also fix which check wins. The 503 row carries a good manifest, so the status counts
  // before the body. 204 is a success without a body and ends as malformed. The row of blanks is
  // not JSON either, yet it must be reported as too large.
  const std::vector<std::tuple<int, std::string, UpdateCheckError, std::string>> cases{
      {404, "", UpdateCheckError::status(404), "the update server answered HTTP 404"},
      {503, test::manifestJSON("0.5.0"), UpdateCheckError::status(503),
       "the update server answered HTTP 503"},
      {204, "", UpdateCheckError::malformed(), "the update server's answer could not be read"},
      {200, "<html>", UpdateCheckError::malformed(), "the update server's answer could not be read"},
      {200,
       R"({"version": "0.5", "minimum_system": "2", "url": "https://127.0.0.1/x", "size": 1, "sha256": ")" +
           std::string(64, 'a') + "\"}",
       UpdateCheckError::malformed(), "the update server's answer could not be read"},
      {200, std::string(UpdateManifest::maxBytes + 1, ' '), UpdateCheckError::tooLarge(),
       "the update server's answer is too large"},
      {200,
       R"({"version": "0.5.0", "minimum_system": "2", "url": "https://example.com/x", "size": 1, "sha256": ")" +
           std::string(64, 'a') + "\"}",
       UpdateCheckError::wrongHost(), "the update server named an image elsewhere"},
  };
  for (const auto& [status, body, expected, text] : cases) {
    server.answer(status, body);
    const auto failure = failureOf([&] { UpdateClient(test::quickTransport(), server.base()).latest(); });
    // The message takes only the first 80 bytes of the body, since one row is longer than
    // maxBytes.
    ASSERT_TRUE(failure) << status << " " << body.substr(0, 80);
    EXPECT_EQ(*failure, expected) << status << " " << body.substr(0, 80);
    EXPECT_EQ(failure->description(), text);
  }
}

TEST(UpdateClientTest, NetworkFailuresKeepOnlyTheirKind) {
  // The server exists only to obtain an address. It is destroyed when the lambda returns, so the
  // later request meets a port where nothing listens and is refused at once, not timed out.
  Url refused = [] {
    FakeUpdateServer gone;
    return gone.base();
  }();
  const auto refusal = failureOf([&] { UpdateClient(test::quickTransport(), refused).latest(); });
  ASSERT_TRUE(refusal);
  EXPECT_EQ(*refusal, UpdateCheckError::transport(TransportError::Kind::cannotConnect));
  EXPECT_EQ(refusal->description(), "the update server refused the connection");

  FakeUpdateServer slow;
  slow.publish("0.5.0");
  // The answer is held before the request is made, so the 200 ms limits of the transport below run
  // out while the server is still silent.
  slow.hold();
  const auto impatient = std::make_shared<CurlTransport>(200ms, 200ms);
  const auto timeout = failureOf([&] { UpdateClient(impatient, slow.base()).latest(); });
  ASSERT_TRUE(timeout);
  EXPECT_EQ(*timeout, UpdateCheckError::transport(TransportError::Kind::timeout));
  EXPECT_EQ(timeout->description(), "the update server did not answer in time");
}

TEST(UpdateClientTest, TransportKindsReadAsTheUserWouldSayThem) {
  using Kind = TransportError::Kind;
  // request and other stay separate kinds but share one sentence, so the text alone does not tell
  // them apart.
  const std::vector<std::pair<Kind, std::string>> cases{
      {Kind::cannotConnect, "the update server refused the connection"},
      {Kind::connect, "the update server could not be reached"},
      {Kind::timeout, "the update server did not answer in time"},
      {Kind::request, "the request to the update server failed"},
      {Kind::other, "the request to the update server failed"},
  };
  for (const auto& [kind, text] : cases) EXPECT_EQ(UpdateCheckError::transport(kind).description(), text);
}

} // namespace
} // namespace velmora

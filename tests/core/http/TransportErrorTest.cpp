/*
 * Checks how URL error codes become a kind, a message and a retry decision, and how a download
 * that asks for progress runs on a transport that has none. The first part builds errors from a
 * table of codes and compares whole errors for equality. The second part goes through the base
 * class's download overload into a stub that writes a fixed file, so no network is used.
 */
#include "core/http/TransportError.h"
#include "core/http/Transport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using Kind = TransportError::Kind;

TEST(TransportErrorTest, CodesMapToKindsAndMessages) {
  struct Case {
    URLErrorCode code;
    Kind kind;
    std::string message;
  };
  // The number in a message is the code itself, so codes of one kind still read differently; a
  // timeout carries no number.
  const std::vector<Case> cases{
      {URLErrorCode::timedOut, Kind::timeout, "operation timed out"},
      {URLErrorCode::cannotConnectToHost, Kind::cannotConnect, "connection refused (URLError -1004)"},
      {URLErrorCode::cannotFindHost, Kind::connect, "connection failed (URLError -1003)"},
      {URLErrorCode::dnsLookupFailed, Kind::connect, "connection failed (URLError -1006)"},
      {URLErrorCode::notConnectedToInternet, Kind::connect, "connection failed (URLError -1009)"},
      {URLErrorCode::networkConnectionLost, Kind::connect, "connection failed (URLError -1005)"},
      {URLErrorCode::internationalRoamingOff, Kind::connect, "connection failed (URLError -1018)"},
      {URLErrorCode::callIsActive, Kind::connect, "connection failed (URLError -1019)"},
      {URLErrorCode::dataNotAllowed, Kind::connect, "connection failed (URLError -1020)"},
      {URLErrorCode::badServerResponse, Kind::request, "request failed (URLError -1011)"},
      {URLErrorCode::zeroByteResource, Kind::request, "request failed (URLError -1014)"},
      {URLErrorCode::cannotParseResponse, Kind::request, "request failed (URLError -1017)"},
      {URLErrorCode::resourceUnavailable, Kind::request, "request failed (URLError -1008)"},
      {URLErrorCode::unsupportedURL, Kind::other, "network error (URLError -1002)"},
      {URLErrorCode::badURL, Kind::other, "network error (URLError -1000)"},
      {URLErrorCode::unknown, Kind::other, "network error (URLError -1)"},
  };
  for (const auto& [code, kind, message] : cases) {
    const TransportError error(code);
    EXPECT_EQ(error.kind(), kind) << message;
    EXPECT_EQ(error.message(), message);
    EXPECT_EQ(error.description(), message);
    // Only Kind::other is final: dnsLookupFailed (-1006) is a connect error and retryable, while
    // badURL (-1000) is not.
    EXPECT_EQ(error.isRetryable(), kind != Kind::other) << message;
    EXPECT_EQ(error.isTimeout(), kind == Kind::timeout) << message;
  }
}

TEST(TransportErrorTest, AReplyThatIsNotHTTPIsARequestFailure) {
  EXPECT_EQ(TransportError::notHTTPResponse(), TransportError(Kind::request, "not an HTTP response"));
  // The same text under another kind must compare unequal, so equality cannot rest on the message
  // alone.
  EXPECT_NE(TransportError::notHTTPResponse(), TransportError(Kind::other, "not an HTTP response"));
}

// A transport that cannot report progress: it writes a fixed body.
class PlainTransport : public Transport {
public:
  using Transport::download;
  HTTPResponse send(const HTTPRequest&, std::stop_token) override { return {}; }
  // This override would hide the base overload that takes a progress callback; the
  // using-declaration keeps it callable on a PlainTransport.
  HTTPResponse download(const HTTPRequest&, const std::filesystem::path& destination,
                        std::stop_token) override {
    test::writeFile(destination, "body");
    return {200, {}, {}};
  }
};

TEST(TransportTest, ADownloadWithProgressFallsBackToThePlainDownload) {
  test::TempDir dir;
  PlainTransport transport;
  int calls = 0;
  const auto response =
      transport.download({.url = "http://127.0.0.1/"}, dir / "file", [&](std::int64_t) { ++calls; }, {});
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(test::readFile(dir / "file"), "body");
  // The fallback drops the callback: it is not called even once for the finished file.
  EXPECT_EQ(calls, 0);
}

} // namespace
} // namespace velmora

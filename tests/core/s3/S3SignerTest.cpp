#include "core/s3/S3Signer.h"

#include "core/foundation/Digest.h"

#include <gtest/gtest.h>

#include <regex>

namespace velmora {
namespace {

// The key pair and instant of AWS's published Signature Version 4 examples
// for S3 (header-based authentication, bucket examplebucket, us-east-1).
const S3Credentials exampleKey("AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY");
const Timestamp exampleInstant = *Timestamp::fromRfc3339("2013-05-24T00:00:00Z");

HTTPRequest signedExample(HTTPRequest request, std::string_view payloadHash) {
  return S3Signer::sign(request, payloadHash, exampleKey, "us-east-1", "s3", exampleInstant);
}

std::string credentialPrefix() {
  return "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request,";
}

TEST(S3SignerTest, GetObjectMatchesThePublishedExample) {
  const HTTPRequest request{.method = "GET",
                            .url = "https://examplebucket.s3.amazonaws.com/test.txt",
                            .headers = {{"Range", "bytes=0-9"}}};
  const auto canonical = S3Signer::canonicalRequest(request, S3Signer::emptyPayloadHash, "20130524T000000Z");
  EXPECT_EQ(canonical.text,
            "GET\n"
            "/test.txt\n"
            "\n"
            "host:examplebucket.s3.amazonaws.com\n"
            "range:bytes=0-9\n"
            "x-amz-content-sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\n"
            "x-amz-date:20130524T000000Z\n"
            "\n"
            "host;range;x-amz-content-sha256;x-amz-date\n"
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(S3Signer::sha256Hex(canonical.text),
            "7344ae5b7ee6c3e7e6b0fe0640412a37625d1fbfff95c48bbb2dc43964946972");
  EXPECT_EQ(signedExample(request, S3Signer::emptyPayloadHash).headers.value("Authorization"),
            credentialPrefix() +
                "SignedHeaders=host;range;x-amz-content-sha256;x-amz-date,"
                "Signature=f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41");
}

TEST(S3SignerTest, PutObjectMatchesThePublishedExample) {
  const std::string body = "Welcome to Amazon S3.";
  const auto payloadHash = S3Signer::sha256Hex(body);
  EXPECT_EQ(payloadHash, "44ce7dd67c959e0d3524ffac1771dfbba87d2b6b4b4e99e42034a8b803f8b072");
  const HTTPRequest request{
      .method = "PUT",
      .url = "https://examplebucket.s3.amazonaws.com/test$file.text",
      .headers = {{"Date", "Fri, 24 May 2013 00:00:00 GMT"}, {"x-amz-storage-class", "REDUCED_REDUNDANCY"}},
      .body = HTTPBody::data(body)};
  const auto canonical = S3Signer::canonicalRequest(request, payloadHash, "20130524T000000Z");
  EXPECT_EQ(canonical.text, "PUT\n"
                            "/test%24file.text\n"
                            "\n"
                            "date:Fri, 24 May 2013 00:00:00 GMT\n"
                            "host:examplebucket.s3.amazonaws.com\n"
                            "x-amz-content-sha256:" +
                                payloadHash +
                                "\n"
                                "x-amz-date:20130524T000000Z\n"
                                "x-amz-storage-class:REDUCED_REDUNDANCY\n"
                                "\n"
                                "date;host;x-amz-content-sha256;x-amz-date;x-amz-storage-class\n" +
                                payloadHash);
  const auto signedRequest = signedExample(request, payloadHash);
  EXPECT_EQ(signedRequest.headers.value("Authorization"),
            credentialPrefix() +
                "SignedHeaders=date;host;x-amz-content-sha256;x-amz-date;x-amz-storage-class,"
                "Signature=98ad721746da40c64f1a55b78f14c238d841ea1380cd77a1b5971af0ece108bd");
  EXPECT_EQ(signedRequest.body, request.body);
  EXPECT_EQ(signedRequest.url, request.url);
}

TEST(S3SignerTest, BucketQueriesMatchThePublishedExamples) {
  struct Case {
    const char* url;
    const char* signature;
  };
  const Case cases[] = {
      {"https://examplebucket.s3.amazonaws.com/?lifecycle",
       "fea454ca298b7da1c68078a5d1bdbfbbe0d65c699e0f91ac7a200a0136783543"},
      {"https://examplebucket.s3.amazonaws.com/?max-keys=2&prefix=J",
       "34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7"},
  };
  for (const auto& c : cases) {
    const auto authorization = signedExample({.method = "GET", .url = c.url}, S3Signer::emptyPayloadHash)
                                   .headers.value("Authorization");
    EXPECT_EQ(authorization,
              credentialPrefix() +
                  "SignedHeaders=host;x-amz-content-sha256;x-amz-date,Signature=" + c.signature)
        << c.url;
  }
}

TEST(S3SignerTest, SigningKeyMatchesThePublishedDerivation) {
  // AWS's example of deriving a signing key (service iam, 2012-02-15).
  EXPECT_EQ(Digest::hex(S3Signer::signingKey("wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", "20120215",
                                             "us-east-1", "iam")),
            "f4780e2d9f65fa895f9c67b32ce1baf0b0d8a43505a000a1a9e090d414db404d");
}

TEST(S3SignerTest, CanonicalPaths) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "/"},
      {"/bucket/", "/bucket/"},
      {"/bucket//a", "/bucket//a"},
      {"/bucket/a%20b", "/bucket/a%20b"},
      {"/bucket/a%2Fb", "/bucket/a%2Fb"},
      {"/bucket/100%", "/bucket/100%25"},
      {"/bucket/a%2fb", "/bucket/a%2Fb"},
      {"/bucket/./x/../y", "/bucket/./x/../y"},
      {"/bucket/%FF", "/bucket/%25FF"}, // not UTF-8 once decoded: the piece as written
      {"/bucket/a+b~c", "/bucket/a%2Bb~c"},
  };
  for (const auto& [path, canonical] : cases) EXPECT_EQ(S3Signer::canonicalPath(path), canonical) << path;
}

TEST(S3SignerTest, CanonicalQueries) {
  const std::pair<std::optional<std::string_view>, const char*> cases[] = {
      {"list-type=2&prefix=x%2Fy&max-keys=1", "list-type=2&max-keys=1&prefix=x%2Fy"},
      {"b&a=1&a=", "a=&a=1&b="},
      {"&&", ""},
      {"", ""},
      {std::nullopt, ""},
      {"a=b=c", "a=b%3Dc"},
      {"uploads", "uploads="},
      {"k=a+b", "k=a%2Bb"},
      {"k=%", "k=%25"},
      {"B=1&a=2", "B=1&a=2"}, // byte order: upper case first
  };
  for (const auto& [query, canonical] : cases)
    EXPECT_EQ(S3Signer::canonicalQuery(query), canonical) << query.value_or("(none)");
}

TEST(S3SignerTest, UriEncodeKeepsOnlyTheUnreservedBytes) {
  EXPECT_EQ(S3Signer::uriEncode("\u00e9"), "%C3%A9");
  EXPECT_EQ(S3Signer::uriEncode("a b/c~d-e.f_g*"), "a%20b%2Fc~d-e.f_g%2A");
  EXPECT_EQ(S3Signer::uriEncode(""), "");
}

TEST(S3SignerTest, DatesDropTheFractionAndPad) {
  const auto dates = S3Signer::dates(*Timestamp::fromRfc3339("2024-03-05T07:08:09.999Z"));
  EXPECT_EQ(dates.requestDate, "20240305T070809Z");
  EXPECT_EQ(dates.day, "20240305");
}

TEST(S3SignerTest, HeadersAreSignedInTheirCanonicalForm) {
  const HTTPRequest request{.method = "GET",
                            .url = "http://127.0.0.1:9000/bucket/key",
                            .headers = {{"User-Agent", "velmora/0.4.0"},
                                        {"Accept-Encoding", "identity"},
                                        {"X-Amz-Date", "19990101T000000Z"},
                                        {"Authorization", "old"},
                                        {"Host", "elsewhere.example"},
                                        {"x-amz-meta-note", "  two   words\there  "}}};
  const auto canonical = S3Signer::canonicalRequest(request, "hash", "20240305T070809Z");
  EXPECT_EQ(canonical.signedHeaders, "accept-encoding;host;x-amz-content-sha256;x-amz-date;x-amz-meta-note");
  EXPECT_NE(canonical.text.find("\nhost:127.0.0.1:9000\n"), std::string::npos) << canonical.text;
  EXPECT_NE(canonical.text.find("\nx-amz-meta-note:two words\there\n"), std::string::npos) << canonical.text;

  const auto signedRequest = S3Signer::sign(request, "hash", exampleKey, "us-east-1", "s3",
                                            *Timestamp::fromRfc3339("2024-03-05T07:08:09Z"));
  int dates = 0;
  int authorizations = 0;
  for (const auto& field : signedRequest.headers) {
    dates += field.name == "x-amz-date" || field.name == "X-Amz-Date";
    authorizations += field.name == "Authorization" || field.name == "authorization";
  }
  EXPECT_EQ(dates, 1);
  EXPECT_EQ(authorizations, 1);
  EXPECT_EQ(signedRequest.headers.value("x-amz-date"), "20240305T070809Z");
  const auto authorization = signedRequest.headers.value("Authorization").value_or("");
  EXPECT_TRUE(
      std::regex_match(authorization, std::regex("AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20240305/"
                                                 "us-east-1/s3/aws4_request,SignedHeaders=[a-z0-9;-]+,"
                                                 "Signature=[0-9a-f]{64}")))
      << authorization;
}

TEST(S3SignerTest, TheHostLineNamesThePortOnlyWhenTheURLDoes) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://s3.example.com/b", "host:s3.example.com\n"},
      {"https://s3.example.com:443/b", "host:s3.example.com:443\n"},
      {"http://[::1]:9000/b", "host:[::1]:9000\n"},
  };
  for (const auto& [url, line] : cases) {
    const auto canonical = S3Signer::canonicalRequest({.url = url}, "h", "20240305T070809Z");
    EXPECT_NE(canonical.text.find(line), std::string::npos) << canonical.text;
  }
}

} // namespace
} // namespace velmora

#include "core/foundation/Url.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(UrlTest, SplitsEveryComponent) {
  auto url = Url::parse("https://user:secret@Example.COM:8443/a/b?x=1&y=2#top");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(url->user(), "user");
  EXPECT_EQ(url->password(), "secret");
  EXPECT_EQ(url->host(), "Example.COM");
  EXPECT_EQ(url->port(), 8443);
  EXPECT_EQ(url->path(), "/a/b");
  EXPECT_EQ(url->query(), "x=1&y=2");
  EXPECT_EQ(url->fragment(), "top");
  EXPECT_EQ(url->text(), "https://user:secret@Example.COM:8443/a/b?x=1&y=2#top");
}

TEST(UrlTest, TellsEmptyQueryAndFragmentFromAbsentOnes) {
  auto bare = Url::parse("https://host/path");
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->query());
  EXPECT_FALSE(bare->fragment());
  EXPECT_FALSE(bare->user());
  EXPECT_FALSE(bare->port());

  auto empty = Url::parse("https://host/path?#");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->query(), "");
  EXPECT_EQ(empty->fragment(), "");
  EXPECT_EQ(empty->text(), "https://host/path?#");
}

TEST(UrlTest, AuthorityForms) {
  struct Case {
    const char* text;
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;
    std::optional<std::string> hostAndPort;
  };
  const Case cases[] = {
      {"http://[::1]:1234/v1", "[::1]", 1234, "[::1]:1234"},
      {"http://127.0.0.1", "127.0.0.1", std::nullopt, "127.0.0.1"},
      {"https://s3.example.com:443/b", "s3.example.com", 443, "s3.example.com:443"}, // a default port named
      {"http://host:/x", "host", std::nullopt, "host"}, // an empty port is no port
      {"file:///tmp/a", "", std::nullopt, ""},
      {"mailto:someone@example.com", std::nullopt, std::nullopt, std::nullopt},
      {"localhost:1234", std::nullopt, std::nullopt, std::nullopt}, // "localhost" reads as the scheme
  };
  for (const auto& c : cases) {
    auto url = Url::parse(c.text);
    ASSERT_TRUE(url) << c.text;
    EXPECT_EQ(url->host(), c.host) << c.text;
    EXPECT_EQ(url->port(), c.port) << c.text;
    EXPECT_EQ(url->hostAndPort(), c.hostAndPort) << c.text;
  }
}

TEST(UrlTest, RefusesWhatNoComponentAllows) {
  for (const char* text : {"https://ho st/", "https://host/a b", "https://host/ä", "https://host:99999/",
                           "https://host:12a/", "https://host/%zz", "https://host/%4", "1http://host/",
                           "http://[::1/", "http://[zz]/", "https://host/?{}", "https://host/#`"}) {
    EXPECT_FALSE(Url::parse(text)) << text;
  }
}

TEST(UrlTest, PercentDecodesStrictly) {
  using Plus = Url::Plus;
  struct Case {
    const char* text;
    Url::Plus plus;
    std::optional<std::string> decoded;
  };
  const Case cases[] = {
      {"a%20b%2Fc", Plus::kept, "a b/c"},
      {"%C3%A9%c3%a9", Plus::kept, "\u00e9\u00e9"},
      {"a+b", Plus::kept, "a+b"},
      {"a+b%2B", Plus::space, "a b+"},
      {"100%", Plus::kept, std::nullopt}, // a stray percent sign
      {"%4", Plus::kept, std::nullopt},   // cut short
      {"%zz", Plus::kept, std::nullopt},  // not hex
      {"%FF", Plus::kept, std::nullopt},  // not UTF-8
      {"%00%01", Plus::kept, std::string("\0\x01", 2)},
      {"", Plus::kept, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Url::percentDecoded(c.text, c.plus), c.decoded) << c.text;
}

TEST(UrlTest, RelativeReferences) {
  auto url = Url::parse("/just/a/path?q");
  ASSERT_TRUE(url);
  EXPECT_FALSE(url->scheme());
  EXPECT_FALSE(url->hasAuthority());
  EXPECT_EQ(url->path(), "/just/a/path");
  EXPECT_EQ(url->query(), "q");
  EXPECT_TRUE(Url::parse(""));
}

TEST(UrlTest, RemovesDotSegments) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a/b/c/./../../g", "/a/g"}, {"mid/content=5/../6", "mid/6"},
      {"/a/b/..", "/a/"},           {"/../../x", "/x"},
      {"/a/./b/.", "/a/b/"},        {"/Users/me/Documents", "/Users/me/Documents"},
      {"/a//b/../c", "/a//c"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(Url::removeDotSegments(input), expected) << input;
}

TEST(UrlTest, ServiceAddressesAreHTTPWithAHostAndNothingAfterThePath) {
  const std::pair<const char*, bool> cases[] = {
      {"https://api.example.com/v1/x", true},
      {"HTTP://127.0.0.1:8080", true},
      {"ftp://example.com/v1", false},
      {"https:///v1", false},
      {"/v1/x", false},
      {"https://example.com/v1?key=1", false},
      {"https://example.com/v1#top", false},
      {"https://example.com/v1?", false},
  };
  for (const auto& [input, service] : cases) EXPECT_EQ(Url::parse(input)->isHTTPService(), service) << input;
}

} // namespace
} // namespace velmora

/*
 * Checks the reading of a manifest without any network: a body and a server base go in, and either
 * a complete manifest or one kind of UpdateCheckError comes out. Most cases start from one good
 * manifest and change a single member, so a refusal points to that member. When form and host are
 * both wrong, the form decides the kind.
 */
#include "core/update/UpdateManifest.h"

#include "core/update/UpdateCheckError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace velmora {
namespace {

using Kind = UpdateCheckError::Kind;

const Url base = *Url::parse("https://updates.example.com");
// Sixteen hex digits four times make the required 64 lowercase characters. The tests below cut one
// off, add one, or use characters outside that set.
const std::string digest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// A good manifest with one member's JSON text replaced, left out (an empty
// text) or added (a key of its own).
std::string manifestWith(const std::string& key = "", const std::string& value = "") {
  std::vector<std::pair<std::string, std::string>> members{
      {"version", R"("0.5.0")"},
      {"minimum_system", R"("2.36")"},
      {"url", R"("https://updates.example.com/velmora-0.5.0.tar.gz")"},
      {"size", "52428800"},
      {"sha256", '"' + digest + '"'},
  };
  // With the default arguments this appends an empty key with an empty text, which the loop below
  // skips, so the good manifest comes out unchanged.
  if (std::ranges::none_of(members, [&](const auto& member) { return member.first == key; }))
    members.emplace_back(key, value);
  std::string json = "{";
  for (const auto& [name, text] : members) {
    // The value is raw JSON and strings bring their own quotes, which lets a case write a number
    // or null where text is expected.
    const auto& written = name == key ? value : text;
    if (written.empty()) continue;
    // A length above 1 means that a member already follows the brace, so leaving out the first one
    // does not produce a leading comma.
    if (json.size() > 1) json += ", ";
    json += '"' + name + "\": " + written;
  }
  return json + "}";
}

// Reduces a parse to the kind of its failure, with nullopt for success. Other exceptions are not
// caught and fail the test.
std::optional<Kind> failureOf(const std::string& body, const Url& against = base) {
  try {
    UpdateManifest::parse(body, against);
  } catch (const UpdateCheckError& error) {
    return error.kind();
  }
  return std::nullopt;
}

TEST(UpdateManifestTest, ReadsAGoodManifest) {
  // The additional notes member is ignored and does not appear in the result.
  const auto manifest = UpdateManifest::parse(manifestWith("notes", R"("Faster sync")"), base);
  EXPECT_EQ(manifest, (UpdateManifest{
                          .version = {0, 5, 0},
                          .minimumSystem = {2, 36, 0},
                          .url = *Url::parse("https://updates.example.com/velmora-0.5.0.tar.gz"),
                          .size = 52428800,
                          .sha256 = digest,
                      }));
}

TEST(UpdateManifestTest, AcceptsWhatTheRulesAllow) {
  // Scheme and host match whatever their case, and the image may use another port than the base.
  // size may be anything from 1 up to the largest signed 64-bit number.
  const std::vector<std::pair<std::string, std::string>> accepted{
      {"notes", R"("Faster sync")"},
      {"minimum_system", R"("2")"},
      {"url", R"("HTTPS://UPDATES.Example.com/image")"},
      {"url", R"("https://updates.example.com:8443/image")"},
      {"size", "1"},
      {"size", "9223372036854775807"},
  };
  for (const auto& [key, value] : accepted) {
    const auto body = manifestWith(key, value);
    EXPECT_EQ(failureOf(body), std::nullopt) << body;
  }
}

TEST(UpdateManifestTest, RefusesAnAnswerThatDoesNotRead) {
  const std::vector<std::string> wholeBodies{"",     "not json",   "[]", "[" + manifestWith() + "]",
                                             "null", R"("0.5.0")", "{}"};
  for (const auto& body : wholeBodies) EXPECT_EQ(failureOf(body), Kind::malformed) << body;

  // An empty text leaves the member out, so each required one is also tried as missing. The
  // unquoted 27 shows that a number is not taken for a version text, and the quoted 52428800 that
  // a text is not taken for a size.
  const std::vector<std::pair<std::string, std::string>> members{
      {"version", ""},
      {"version", "null"},
      {"version", "5"},
      {"version", R"("1.2")"},
      {"version", R"("v0.5.0")"},
      {"version", R"("0.05.0")"},
      {"version", R"("0.5.0.1")"},
      {"minimum_system", ""},
      {"minimum_system", "27"},
      {"minimum_system", R"("2.")"},
      {"minimum_system", R"("1.2.3.4")"},
      {"url", ""},
      {"url", R"("https://updates example.com/x")"},
      {"url", R"("/velmora.tar.gz")"},
      {"url", R"("https:///velmora.tar.gz")"},
      {"size", ""},
      {"size", "0"},
      {"size", "-1"},
      {"size", R"("52428800")"},
      {"size", "1.5"},
      {"size", "9223372036854775808"},
      {"sha256", ""},
      {"sha256", '"' + digest.substr(1) + '"'},
      {"sha256", '"' + digest + "0\""},
      {"sha256", '"' + std::string(64, 'A') + '"'},
      {"sha256", '"' + std::string(64, 'g') + '"'},
  };
  for (const auto& [key, value] : members) {
    const auto body = manifestWith(key, value);
    EXPECT_EQ(failureOf(body), Kind::malformed) << body;
  }
}

TEST(UpdateManifestTest, RefusesAnImageAnywhereButHttpsOnTheServersHost) {
  // The last address merely begins with the server's host, so the whole host has to match and not
  // just a prefix.
  for (const std::string url :
       {"http://updates.example.com/image", "https://elsewhere.example.com/image",
        "ftp://updates.example.com/image", "https://updates.example.com.evil.net/x"}) {
    EXPECT_EQ(failureOf(manifestWith("url", '"' + url + '"')), Kind::wrongHost) << url;
  }
  // This base parses but has no host, so even the good manifest's image has nothing to match.
  EXPECT_EQ(failureOf(manifestWith(), *Url::parse("/no/host")), Kind::wrongHost);
  EXPECT_EQ(failureOf(manifestWith(), *Url::parse("http://updates.example.com")), std::nullopt)
      << "an http base still takes an https image on its host";
}

TEST(UpdateManifestTest, FormIsCheckedBeforePlace) {
  auto body = manifestWith("url", R"("https://elsewhere.example.com/x")");
  // The body now breaks two rules, a size of 0 and a foreign host, and must be reported for the
  // first.
  body.replace(body.find("52428800"), 8, "0");
  EXPECT_EQ(failureOf(body), Kind::malformed);
}

TEST(UpdateManifestTest, RefusesAnAnswerTooLargeForAManifest) {
  auto body = manifestWith();
  // Position 1 is just inside the opening brace. The body stays valid JSON with a harmless
  // additional member, so only its length can be the reason for the refusal.
  body.insert(1, R"("notes": ")" + std::string(UpdateManifest::maxBytes, 'x') + R"(", )");
  EXPECT_EQ(failureOf(body), Kind::tooLarge);
  auto fitting = manifestWith();
  // Blanks after the brace are legal JSON. Adding maxBytes minus the current length brings the
  // body to exactly maxBytes, which needs the good manifest to be no longer than that, as the
  // subtraction is unsigned.
  fitting.insert(1, std::string(UpdateManifest::maxBytes - fitting.size(), ' '));
  EXPECT_EQ(failureOf(fitting), std::nullopt) << "exactly the limit is fine";
}

} // namespace
} // namespace velmora

/*
 * Checks the values a login starts with: the random verifier and state in PKCE, the challenge
 * derived from the verifier, and the authorization URL that Auth builds from them. The URL tests
 * share one PKCE with fixed values, so that a whole expected URL can be written out and a change
 * in field order or encoding shows.
 */
#include "core/plaud/Auth.h"
#include "core/plaud/PKCE.h"
#include "core/plaud/PlaudError.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velmora {
namespace {

// Letters, digits, dash and underscore are the base64url alphabet; padding with "=" fails. The
// cast is needed because isalnum is undefined for negative char values.
bool isURLSafe(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
  });
}

// The code_challenge and state in loginFields belong to these two values, so change them together.
const PKCE fixedPKCE("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk", "state-value_1");
const std::string loginFields =
    "client_id=client-1&redirect_uri=http%3A%2F%2Flocalhost%3A8199%2Fauth%2Fcallback"
    "&response_type=code&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"
    "&code_challenge_method=S256&state=state-value_1";

TEST(PKCETest, ChallengeIsTheS256OfTheVerifier) {
  EXPECT_EQ(PKCE::challengeFor("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  EXPECT_EQ(fixedPKCE.challenge, "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(PKCETest, GeneratesFreshURLSafeValues) {
  const auto first = PKCE::generate();
  const auto second = PKCE::generate();
  EXPECT_NE(first.verifier, second.verifier);
  EXPECT_NE(first.state, second.state);
  for (const auto& pkce : {first, second}) {
    // Unpadded base64url carries 6 bits a character: 32 bytes need 43 characters, 16 bytes need
    // 22.
    EXPECT_EQ(pkce.verifier.size(), 43u);
    EXPECT_EQ(pkce.challenge.size(), 43u);
    EXPECT_EQ(pkce.state.size(), 22u);
    EXPECT_TRUE(isURLSafe(pkce.verifier) && isURLSafe(pkce.challenge) && isURLSafe(pkce.state));
    EXPECT_EQ(pkce.challenge, PKCE::challengeFor(pkce.verifier));
  }
  EXPECT_EQ(PKCE::description(), "PKCE(<redacted>)");
}

TEST(AuthorizeURLTest, AddsTheLoginFieldsToTheQuery) {
  const auto redirect = Auth::redirectURI(8199);
  EXPECT_EQ(redirect, "http://localhost:8199/auth/callback");
  // The joint depends on the address: "?" is added where there is no query, nothing after a bare
  // "?", and "&" after existing fields. A fragment moves behind the new fields, and the %20
  // already there isn't encoded again.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"https://web.plaud.ai/platform/oauth", "https://web.plaud.ai/platform/oauth?" + loginFields},
      {"https://web.plaud.ai/platform/oauth?", "https://web.plaud.ai/platform/oauth?" + loginFields},
      {"https://web.plaud.ai/oauth?a=1", "https://web.plaud.ai/oauth?a=1&" + loginFields},
      {"https://web.plaud.ai:8443/oauth?a=%20#top",
       "https://web.plaud.ai:8443/oauth?a=%20&" + loginFields + "#top"},
  };
  for (const auto& [authURL, expected] : cases)
    EXPECT_EQ(Auth::authorizeURL(authURL, "client-1", redirect, fixedPKCE), expected) << authURL;
}

TEST(AuthorizeURLTest, EncodesTheClientIdentifierAsAFormValue) {
  const auto url =
      Auth::authorizeURL("https://a.example/o", "my client+1", "http://localhost:1/auth/callback", fixedPKCE);
  // Form encoding: the space becomes "+", so a real plus has to become %2B.
  EXPECT_NE(url.find("client_id=my+client%2B1&"), std::string::npos) << url;
}

TEST(AuthorizeURLTest, RefusesAddressesWithoutSchemeOrHost) {
  for (const auto* authURL : {"login", "/platform/oauth", "https://", "not a url"}) {
    try {
      Auth::authorizeURL(authURL, "c", "http://localhost:1/auth/callback", fixedPKCE);
      ADD_FAILURE() << authURL;
    } catch (const PlaudError& error) {
      EXPECT_EQ(error.description(), "login failed: invalid authorization URL") << authURL;
    }
  }
}

} // namespace
} // namespace velmora

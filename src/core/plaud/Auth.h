#pragma once

#include "core/foundation/Timestamp.h"
#include "core/http/HTTPResponse.h"
#include "core/http/RetryPolicy.h"
#include "core/http/Sleeper.h"
#include "core/http/Transport.h"
#include "core/plaud/LoginParameters.h"
#include "core/plaud/LogoutResult.h"
#include "core/plaud/PKCE.h"
#include "core/plaud/PlaudModels.h"
#include "core/plaud/TokenStore.h"
#include "core/plaud/UrlOpener.h"

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

// The OAuth side of Plaud: the browser login with PKCE and a loopback
// redirect, the code exchange, the token refresh and the logout. Failures are
// PlaudError; a triggered stop token throws CancellationError.
namespace velmora::Auth {

inline constexpr std::string_view callbackPath = "/auth/callback";

// "http://localhost:<port>/auth/callback".
std::string redirectURI(std::uint16_t port);

// The web page that starts a login: the authorization address with the
// client, redirect, PKCE challenge and state added to its query.
std::string authorizeURL(std::string_view authURL, std::string_view clientID, std::string_view redirectURI,
                         const PKCE& pkce);

// Runs a whole browser login and saves the new tokens, which it returns. A
// failed login leaves the token file as it was.
TokenSet login(const LoginParameters& parameters, const TokenStore& store, Transport& transport,
               const WallClock& clock, UrlOpener& browser, std::stop_token stop = {});

// Trades an authorization code for tokens; sent once, never retried.
TokenResponse exchangeCode(Transport& transport, std::string_view apiBase, std::string_view clientID,
                           std::string_view redirectURI, std::string_view code, const PKCE& pkce,
                           std::stop_token stop = {});

// Revokes the session, then deletes the token file whether or not the
// service was reached.
LogoutResult logout(const TokenStore& store, std::string_view apiBase, std::shared_ptr<Transport> transport,
                    const RetryPolicy& retry, const Sleeper& sleeper, std::stop_token stop = {});

// Asks the service for new tokens; storing them is the caller's.
TokenResponse refresh(Transport& transport, std::string_view apiBase, std::string_view refreshToken,
                      const RetryPolicy& retry, const Sleeper& sleeper, std::stop_token stop = {});

TokenResponse parseTokenResponse(const HTTPResponse& response);

} // namespace velmora::Auth

/*
 * Runs the browser login, token exchange, refresh and logout against the service. A login binds
 * the callback server, opens the browser, waits for the code, trades it for tokens and saves them,
 * in that order. The same redirect address and PKCE values must serve both the authorization page
 * and the exchange. Errors of the transport and the token store are turned into PlaudError where
 * they are caught. Refresh only returns its tokens, while login and logout change the store.
 */
#include "core/plaud/Auth.h"

#include "core/foundation/Log.h"
#include "core/foundation/SerdeJSON.h"
#include "core/foundation/Url.h"
#include "core/http/FormField.h"
#include "core/http/HTTP.h"
#include "core/http/TransportError.h"
#include "core/plaud/Base64.h"
#include "core/plaud/CallbackServer.h"
#include "core/plaud/PlaudClient.h"
#include "core/plaud/PlaudError.h"

namespace velmora::Auth {

namespace {

constexpr std::string_view accessTokenPath = "/oauth/third-party/access-token";
constexpr std::string_view refreshTokenPath = "/oauth/third-party/access-token/refresh";

// An absolute address made of the API base and a path.
std::string endpoint(std::string_view apiBase, std::string_view path) {
  // Joined as plain text: the path brings its own leading slash.
  std::string address = std::string(apiBase) + std::string(path);
  const auto parsed = Url::parse(address);
  // Checked before sending, so a malformed base is reported as an invalid address and not as a
  // failed connection.
  if (!parsed || !parsed->scheme() || !parsed->host() || parsed->host()->empty())
    throw PlaudError::network("invalid request URL");
  return address;
}

HTTPRequest tokenRequest(std::string address, HTTPHeaders headers, std::vector<FormField> fields) {
  HTTPRequest request;
  request.method = "POST";
  request.url = std::move(address);
  request.headers = std::move(headers);
  request.body = HTTPBody::form(std::move(fields));
  return request;
}

// Success is logged and the tokens are returned only after the save, so a login whose tokens could
// not be stored counts as failed.
TokenSet saveLogin(const TokenStore& store, const TokenSet& tokens) {
  try {
    store.save(tokens);
  } catch (const TokenStoreError& error) {
    throw PlaudError::io(error.description());
  }
  Log::auth().info("login succeeded");
  return tokens;
}

// Gives both endings of a logout the same translation of store errors.
void removeTokenFile(const TokenStore& store) {
  try {
    store.remove();
  } catch (const TokenStoreError& error) {
    throw PlaudError::io(error.description());
  }
}

} // namespace

// The port must be the one the server really listens on, or the browser's redirect does not reach
// it.
std::string redirectURI(std::uint16_t port) {
  return "http://localhost:" + std::to_string(port) + std::string(callbackPath);
}

std::string authorizeURL(std::string_view authURL, std::string_view clientID, std::string_view redirectURI,
                         const PKCE& pkce) {
  const auto url = Url::parse(authURL);
  if (!url || !url->scheme() || !url->host() || url->host()->empty())
    throw PlaudError::login("invalid authorization URL");

  const auto fields = FormField::urlEncoded({
      {"client_id", std::string(clientID)},
      {"redirect_uri", std::string(redirectURI)},
      {"response_type", "code"},
      {"code_challenge", pkce.challenge},
      {"code_challenge_method", "S256"},
      {"state", pkce.state},
  });
  // An empty query ("/login?") counts as none; otherwise the new fields would follow a stray "&".
  const bool keepsQuery = url->query() && !url->query()->empty();
  const auto query = keepsQuery ? *url->query() + "&" + fields : fields;

  // The components are kept as written, so the address is the original text
  // with its query replaced.
  std::string address(authURL);
  // The fragment comes last in the text, so it is cut first; each extra 1 is the "#" or "?"
  // itself. "/login?a=1#top" loses 3 + 1 characters, then 3 + 1 more, leaving "/login". The next
  // lines append "?a=1&client_id=..." and "#top".
  if (url->fragment()) address.resize(address.size() - url->fragment()->size() - 1);
  if (url->query()) address.resize(address.size() - url->query()->size() - 1);
  address += "?" + query;
  if (url->fragment()) address += "#" + *url->fragment();
  if (!Url::parse(address)) throw PlaudError::login("invalid authorization URL");
  return address;
}

TokenSet login(const LoginParameters& parameters, const TokenStore& store, Transport& transport,
               const WallClock& clock, UrlOpener& browser, std::stop_token stop) {
  // Listening starts before the browser opens, so a quick redirect finds the server. The redirect
  // uses the server's port, since with port 0 the system picks one.
  auto server = CallbackServer::bind(parameters.port);
  const auto redirect = redirectURI(server->port());
  const auto pkce = PKCE::generate();
  browser.open(authorizeURL(parameters.authURL, parameters.clientID, redirect, pkce));
  // Returns only a code that came with this login's state; a mismatch throws, and nothing has been
  // saved by then.
  const auto code = server->waitForCode(pkce.state, parameters.timeout, stop);
  // The port is given back before the service is asked anything.
  server->close();

  const auto response =
      exchangeCode(transport, parameters.apiBase, parameters.clientID, redirect, code, pkce, stop);
  return saveLogin(store, TokenSet::fromResponse(response, clock.now()));
}

TokenResponse exchangeCode(Transport& transport, std::string_view apiBase, std::string_view clientID,
                           std::string_view redirectURI, std::string_view code, const PKCE& pkce,
                           std::stop_token stop) {
  // The client ID is sent as a Basic user name with an empty password: "abc:" becomes "YWJjOg==".
  // The verifier is the secret half of the challenge shown to the authorization page and proves
  // that both requests come from the same login.
  const auto request = tokenRequest(endpoint(apiBase, accessTokenPath),
                                    {{"Accept", "application/json"},
                                     {"Authorization", "Basic " + base64Encode(std::string(clientID) + ":")},
                                     {"Content-Type", "application/x-www-form-urlencoded"},
                                     {"User-Agent", HTTP::userAgent}},
                                    {{"code", std::string(code)},
                                     {"redirect_uri", std::string(redirectURI)},
                                     {"code_verifier", pkce.verifier},
                                     {"state", pkce.state}});
  HTTPResponse response;
  try {
    // Sent directly, not through sendRetrying as in refresh, because an authorization code is
    // meant for a single use.
    response = transport.send(request, stop);
  } catch (const TransportError& error) {
    throw PlaudError::network(error.message());
  }
  if (!response.isSuccess()) {
    // The optional parts are added only when present, as in "token exchange rejected with HTTP 400
    // (detail) (request id 7); the client ID may not be accepted".
    std::string message = "token exchange rejected with HTTP " + std::to_string(response.status);
    if (const auto detail = plaudErrorDetail(response.body)) message += " (" + *detail + ")";
    if (const auto id = response.requestID()) message += " (request id " + *id + ")";
    throw PlaudError::login(message + "; the client ID may not be accepted");
  }
  return parseTokenResponse(response);
}

LogoutResult logout(const TokenStore& store, std::string_view apiBase, std::shared_ptr<Transport> transport,
                    const RetryPolicy& retry, const Sleeper& sleeper, std::stop_token stop) {
  std::optional<TokenSet> tokens;
  try {
    tokens = store.load();
  } catch (const TokenStoreError& error) {
    throw PlaudError::io(error.description());
  }
  // Without stored tokens there is nothing to revoke, and the service is not contacted.
  if (!tokens) return LogoutResult::notLoggedIn();

  // The old tokens are used as they are: a logout never refreshes.
  const auto client = PlaudClient::make(
      std::string(apiBase), store, *tokens, transport, transport,
      {std::chrono::nanoseconds::zero(), retry, sleeper, LinkPolicy::strict, false, WallClock::system()});
  try {
    // Revoking comes before deleting because it needs the tokens. Only a PlaudError leads to
    // deletion anyway; an exception of another type leaves the token file in place.
    client->revoke(stop);
  } catch (const PlaudError& error) {
    Log::auth().error("revoke failed; deleting tokens anyway: {}", error.description());
    removeTokenFile(store);
    return LogoutResult::revokeFailedWith(error.description());
  }
  Log::auth().info("session revoked");
  removeTokenFile(store);
  return LogoutResult::revoked();
}

TokenResponse refresh(Transport& transport, std::string_view apiBase, std::string_view refreshToken,
                      const RetryPolicy& retry, const Sleeper& sleeper, std::stop_token stop) {
  // No Authorization header here: the refresh token in the form is the only credential sent.
  const auto request = tokenRequest(endpoint(apiBase, refreshTokenPath),
                                    {{"Accept", "application/json"},
                                     {"Content-Type", "application/x-www-form-urlencoded"},
                                     {"User-Agent", HTTP::userAgent}},
                                    {{"refresh_token", std::string(refreshToken)}});
  HTTPResponse response;
  try {
    // Only what is left after the retries gets past this call: a final answer, whatever its
    // status, or a TransportError.
    response = sendRetrying(request, transport, retry, sleeper, std::nullopt, stop);
  } catch (const TransportError& error) {
    throw PlaudError::network(error.message());
  }
  if (response.isSuccess()) return parseTokenResponse(response);
  // These two statuses mean that the refresh token was refused, so the caller learns that a new
  // login is needed. Other failures keep their status, detail and request ID.
  if (response.status == 401 || response.status == 403) throw PlaudError::notAuthenticated();
  throw PlaudError::status(response.status, plaudErrorDetail(response.body), response.requestID());
}

TokenResponse parseTokenResponse(const HTTPResponse& response) {
  try {
    // Whatever the decoder throws becomes one parse error that carries the request ID.
    return SerdeJSON::decode<TokenResponse>(response.body);
  } catch (...) {
    throw PlaudError::parse("token", describeDecodingError(std::current_exception()), response.requestID());
  }
}

} // namespace velmora::Auth

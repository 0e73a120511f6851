/*
 * Plays an OAuth service with a recordings API behind it, on loopback HTTP. Sign-in runs from
 * authorize(), which issues a code bound to a PKCE challenge, through exchangeCode(), which checks
 * the verifier, to issueTokens(), where refreshTokens() ends too. authorized() compares the
 * current access token for the user, revoke and file routes. Routes are wrapped by handler(),
 * which records the request and lets a script answer first. One mutex guards the shared state;
 * helpers such as authorized() and issueTokens() lock it themselves, so callers must not hold it
 * when calling them.
 */
#include "support/FakePlaudService.h"

#include "core/foundation/AsciiCase.h"

#include "core/foundation/JsonEncoding.h"
#include "core/foundation/SerdeJSON.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <thread>

namespace velmora::test {

namespace {

constexpr std::string_view authorizePath = "/platform/oauth";
constexpr std::string_view accessTokenPath = "/oauth/third-party/access-token";
constexpr std::string_view refreshPath = "/oauth/third-party/access-token/refresh";
constexpr std::string_view userPath = "/open/third-party/users/current";
constexpr std::string_view revokePath = "/open/third-party/users/current/revoke";
// Ends in a slash: the bare path lists the recordings, and whatever follows it is the ID of one
// recording.
constexpr std::string_view filesPath = "/open/third-party/files/";

// Form encoding as services write it into redirects: a space becomes "+".
std::string formEncoded(const std::string& value) {
  auto encoded = httplib::detail::encode_query_param(value);
  // "access denied" comes out of the encoder as "access%20denied" and leaves as "access+denied". A
  // literal %20 in the value has already become %2520 and is left alone.
  for (auto at = encoded.find("%20"); at != std::string::npos; at = encoded.find("%20", at))
    encoded.replace(at, 3, "+");
  return encoded;
}

std::string base64(std::string_view bytes, bool urlSafe) {
  // Four characters for each started group of three bytes, plus one for the NUL that
  // EVP_EncodeBlock writes but does not count: a 32-byte digest needs 45 and yields 44.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(length));
  // The URL form carries no padding, so those 44 characters become 43.
  if (urlSafe) {
    std::replace(out.begin(), out.end(), '+', '-');
    std::replace(out.begin(), out.end(), '/', '_');
    while (!out.empty() && out.back() == '=') out.pop_back();
  }
  return out;
}

// The PKCE S256 transform: the raw digest is encoded, not its hex form. The length is passed
// explicitly because the digest can hold zero bytes.
std::string s256(const std::string& verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  return base64(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest), true);
}

// The first match wins. A missing field gives nullopt, which differs from one sent empty.
std::optional<std::string> fieldValue(const FakePlaudService::Fields& fields, const std::string& name) {
  for (const auto& [key, value] : fields)
    if (key == name) return value;
  return std::nullopt;
}

void answerJSON(httplib::Response& response, int status, const std::string& body) {
  response.status = status;
  response.set_content(body, "application/json");
}

void refuse(httplib::Response& response, int status, const std::string& detail) {
  answerJSON(response, status, SerdeJSON::encodeCompact(JsonObjectBuilder().set("detail", detail).build()));
}

// The link goes into the answer for one recording; listFiles() leaves it out, so a client has to
// ask for the detail to get it.
JsonValue recordingJSON(const FakePlaudService::Recording& recording, bool withLink) {
  JsonObjectBuilder builder;
  builder.set("id", recording.id)
      .set("name", recording.name)
      .set("start_at", recording.startAt)
      .set("duration", recording.duration)
      .setIfPresent("serial_number", recording.serialNumber);
  if (withLink) builder.setIfPresent("presigned_url", recording.presignedURL);
  return builder.build();
}

} // namespace

FakePlaudService::FakePlaudService() {
  server_ = std::make_unique<LoopbackServer>([this](httplib::Server& server) { setup(server); });
}

FakePlaudService::~FakePlaudService() { server_.reset(); }

std::string FakePlaudService::apiBase() const { return server_->url(); }
std::string FakePlaudService::authURL() const { return server_->url(authorizePath); }
std::string FakePlaudService::audioLink(const std::string& name) const {
  return server_->url("/audio/" + name);
}

void FakePlaudService::setClientID(std::string clientID) {
  std::lock_guard lock(mutex_);
  clientID_ = std::move(clientID);
}

void FakePlaudService::setUserBody(std::string json) {
  std::lock_guard lock(mutex_);
  userBody_ = std::move(json);
}

void FakePlaudService::startSession(std::string accessToken, std::string refreshToken) {
  std::lock_guard lock(mutex_);
  accessToken_ = std::move(accessToken);
  refreshToken_ = std::move(refreshToken);
}

void FakePlaudService::queueTokens(std::string accessToken, std::string refreshToken,
                                   std::optional<std::string> tokenType) {
  std::lock_guard lock(mutex_);
  // Used by a later code exchange or refresh, whichever comes first, in the order queued, and then
  // dropped.
  queuedTokens_.push_back({std::move(accessToken), std::move(refreshToken), std::move(tokenType)});
}

std::string FakePlaudService::accessToken() const {
  std::lock_guard lock(mutex_);
  return accessToken_;
}

std::string FakePlaudService::refreshToken() const {
  std::lock_guard lock(mutex_);
  return refreshToken_;
}

void FakePlaudService::denyNextAuthorization(std::string error, std::string description) {
  std::lock_guard lock(mutex_);
  denial_ = {std::move(error), std::move(description)};
}

void FakePlaudService::setTokenDelay(std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  tokenDelay_ = delay;
}

void FakePlaudService::setRecordings(std::vector<Recording> recordings) {
  std::lock_guard lock(mutex_);
  recordings_ = std::move(recordings);
}

void FakePlaudService::setAudio(const std::string& name, Audio audio) {
  std::lock_guard lock(mutex_);
  audio_[name] = std::move(audio);
}

void FakePlaudService::script(const std::string& method, const std::string& path, Answer answer, int count) {
  std::lock_guard lock(mutex_);
  scripted_.push_back({method, path, std::move(answer), count});
}

std::vector<FakePlaudService::Received> FakePlaudService::requests() const {
  std::lock_guard lock(mutex_);
  return received_;
}

std::vector<FakePlaudService::Received> FakePlaudService::requests(const std::string& method,
                                                                   const std::string& path) const {
  std::vector<Received> matching;
  // requests() returns a copy made under the lock, so its elements can be moved out here without
  // touching the record.
  for (auto& request : requests())
    if (request.method == method && request.path == path) matching.push_back(std::move(request));
  return matching;
}

void FakePlaudService::setup(httplib::Server& server) {
  // httplib tries routes in the order they are added and matches the whole path, so the catch-all
  // patterns have to come last, and the bare files path does not take requests for a single
  // recording.
  server.Get(std::string(authorizePath), handler([this](const auto& rq, auto& rs) { authorize(rq, rs); }));
  server.Post(std::string(accessTokenPath),
              handler([this](const auto& rq, auto& rs) { exchangeCode(rq, rs); }));
  server.Post(std::string(refreshPath), handler([this](const auto& rq, auto& rs) { refreshTokens(rq, rs); }));
  server.Get(std::string(userPath), handler([this](const auto& rq, auto& rs) {
               // authorized() locks the mutex itself and has already written the 401 when it
               // returns false, so the lock below is taken after it, not before.
               if (!authorized(rq, rs)) return;
               std::lock_guard lock(mutex_);
               answerJSON(rs, 200, userBody_);
             }));
  server.Post(std::string(revokePath), handler([this](const auto& rq, auto& rs) {
                if (!authorized(rq, rs)) return;
                std::lock_guard lock(mutex_);
                // Both authorized() and refreshTokens() refuse while the stored token is empty, so
                // the old session ends here.
                accessToken_.clear();
                refreshToken_.clear();
                rs.status = 204;
              }));
  server.Get(std::string(filesPath), handler([this](const auto& rq, auto& rs) {
               if (authorized(rq, rs)) listFiles(rq, rs);
             }));
  server.Get(std::string(filesPath) + "(.+)", handler([this](const httplib::Request& rq, auto& rs) {
               if (authorized(rq, rs)) detail(rq.matches[1], rs);
             }));
  // There is no bearer check here: the link alone gives the bytes.
  server.Get("/audio/(.+)", handler([this](const httplib::Request& rq, httplib::Response& rs) {
               std::lock_guard lock(mutex_);
               const auto found = audio_.find(rq.matches[1]);
               if (found == audio_.end()) {
                 rs.status = 404;
                 return;
               }
               std::string contentType = "application/octet-stream";
               // set_content() sets the Content-Type itself, so a given one is passed to it and
               // not added as a header of its own.
               for (const auto& [name, value] : found->second.headers) {
                 if (asciiEqualIgnoringCase(name, "content-type"))
                   contentType = value;
                 else
                   rs.set_header(name, value);
               }
               rs.set_content(found->second.bytes, contentType);
             }));
  // Anything else is recorded too, and not found.
  const auto unknown = handler([](const httplib::Request&, httplib::Response& rs) { rs.status = 404; });
  server.Get(".*", unknown);
  server.Post(".*", unknown);
}

httplib::Server::Handler FakePlaudService::handler(httplib::Server::Handler own) {
  // Every request is recorded and may be answered by a script instead.
  return [this, own = std::move(own)](const httplib::Request& request, httplib::Response& response) {
    // Recorded first, so scripted requests show up in requests() too. The script comes before the
    // route's own token check, so it can answer a request without a valid token.
    record(request);
    if (answerScripted(request, response)) return;
    {
      // The lock ends before own() runs, because the routes lock for themselves. Scripted answers
      // do not advance the counter.
      std::lock_guard lock(mutex_);
      response.set_header("x-request-id", "req-" + std::to_string(++requestCounter_));
    }
    own(request, response);
  };
}

void FakePlaudService::record(const httplib::Request& request) {
  auto received = ReceivedRequest::of(request);
  std::lock_guard lock(mutex_);
  received_.push_back(std::move(received));
}

bool FakePlaudService::answerScripted(const httplib::Request& request, httplib::Response& response) {
  std::lock_guard lock(mutex_);
  // The earliest matching script wins, compared by path without the query. With a count of 2, the
  // first match leaves 1, the second erases it, and the third falls to a later script or the
  // route.
  for (auto it = scripted_.begin(); it != scripted_.end(); ++it) {
    if (it->method != request.method || it->path != request.path) continue;
    // A copy, because the erase below destroys the script it came from.
    const Answer answer = it->answer;
    if (--it->remaining <= 0) scripted_.erase(it);
    response.status = answer.status;
    std::string contentType = "application/json";
    for (const auto& [name, value] : answer.headers) {
      if (asciiEqualIgnoringCase(name, "content-type"))
        contentType = value;
      else
        response.set_header(name, value);
    }
    // A script's headers are all it has: no request ID unless it names one.
    if (!answer.body.empty()) response.set_content(answer.body, contentType);
    return true;
  }
  return false;
}

bool FakePlaudService::authorized(const httplib::Request& request, httplib::Response& response) {
  std::lock_guard lock(mutex_);
  const auto header = request.get_header_value("Authorization");
  // The empty check keeps a header of just "Bearer " from passing when no session is set.
  if (!accessToken_.empty() && header == "Bearer " + accessToken_) return true;
  refuse(response, 401, "invalid access token");
  return false;
}

void FakePlaudService::authorize(const httplib::Request& request, httplib::Response& response) {
  const auto question = request.target.find('?');
  const auto query = ReceivedRequest::formFields(question == std::string::npos ? "" : request.target.substr(question + 1));
  std::lock_guard lock(mutex_);
  const auto redirect = fieldValue(query, "redirect_uri");
  // A missing parameter is an empty optional, which equals no string, so it is refused like a
  // wrong one. The answer is a plain 400, not a redirect.
  if (fieldValue(query, "client_id") != clientID_ || fieldValue(query, "response_type") != "code" ||
      fieldValue(query, "code_challenge_method") != "S256" || !redirect) {
    refuse(response, 400, "invalid authorization request");
    return;
  }
  const auto state = formEncoded(fieldValue(query, "state").value_or(""));
  response.status = 302;
  if (denial_) {
    response.set_header("Location", *redirect + "?error=" + formEncoded(denial_->first) +
                                        "&error_description=" + formEncoded(denial_->second) +
                                        "&state=" + state);
    // Good for one refusal: the next valid authorization gets a code again.
    denial_.reset();
    return;
  }
  const auto code = "code-" + std::to_string(++codeCounter_);
  // exchangeCode() compares both values, so the code needs the matching verifier and the same
  // redirect URI.
  codes_[code] = Issued{fieldValue(query, "code_challenge").value_or(""), *redirect};
  response.set_header("Location", *redirect + "?code=" + code + "&state=" + state);
}

void FakePlaudService::exchangeCode(const httplib::Request& request, httplib::Response& response) {
  const auto fields = ReceivedRequest::formFields(request.body);
  {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& field : fields) names.push_back(field.first);
    // Names are compared as a list, so the order counts, and an extra, repeated or missing field
    // is refused.
    const std::vector<std::string> expectedNames{"code", "redirect_uri", "code_verifier", "state"};
    if (request.get_header_value("Authorization") != "Basic " + base64(clientID_ + ":", false)) {
      refuse(response, 401, "invalid client");
      return;
    }
    const auto issued = codes_.find(fieldValue(fields, "code").value_or(""));
    // The end() test comes before the two that read the issued entry. A refused exchange leaves
    // the code in place.
    if (names != expectedNames || issued == codes_.end() ||
        issued->second.redirectURI != fieldValue(fields, "redirect_uri") ||
        issued->second.challenge != s256(fieldValue(fields, "code_verifier").value_or(""))) {
      refuse(response, 400, "invalid grant");
      return;
    }
    // A code works once; trying it again gives 400.
    codes_.erase(issued);
  }
  issueTokens(response);
}

void FakePlaudService::refreshTokens(const httplib::Request& request, httplib::Response& response) {
  const auto fields = ReceivedRequest::formFields(request.body);
  {
    std::lock_guard lock(mutex_);
    // The empty test refuses a blank refresh_token after a revoke, when it would equal the stored
    // one.
    if (refreshToken_.empty() || fields.size() != 1 || fieldValue(fields, "refresh_token") != refreshToken_) {
      refuse(response, 401, "invalid refresh token");
      return;
    }
  }
  issueTokens(response);
}

// Rotates the session: the previous access and refresh tokens stop working.
void FakePlaudService::issueTokens(httplib::Response& response) {
  std::chrono::milliseconds delay;
  {
    std::lock_guard lock(mutex_);
    delay = tokenDelay_;
  }
  // Sleeps without the lock, so other requests are answered meanwhile and the old access token
  // still works until the new pair is stored.
  std::this_thread::sleep_for(delay);
  std::lock_guard lock(mutex_);
  std::optional<std::string> tokenType = "bearer";
  if (queuedTokens_.empty()) {
    // Queued pairs do not advance the counter: after one queued pair, the first generated one is
    // still access-1 and refresh-1.
    ++tokenCounter_;
    accessToken_ = "access-" + std::to_string(tokenCounter_);
    refreshToken_ = "refresh-" + std::to_string(tokenCounter_);
  } else {
    accessToken_ = queuedTokens_.front().accessToken;
    refreshToken_ = queuedTokens_.front().refreshToken;
    tokenType = queuedTokens_.front().tokenType;
    queuedTokens_.erase(queuedTokens_.begin());
  }
  JsonObjectBuilder body;
  body.set("access_token", accessToken_)
      .set("refresh_token", refreshToken_)
      .setIfPresent("token_type", tokenType);
  body.set("expires_in", 86'400);
  answerJSON(response, 200, SerdeJSON::encodeCompact(body.build()));
}

void FakePlaudService::listFiles(const httplib::Request& request, httplib::Response& response) {
  const auto page = std::stoul(request.get_param_value("page"));
  const auto size = std::stoul(request.get_param_value("page_size"));
  std::lock_guard lock(mutex_);
  JsonValue::Array data;
  // Pages count from 1. With 25 recordings, page 2 of size 20 covers indexes 20 to 24, and page 3
  // would start at 40, past the end, and is empty.
  for (std::size_t index = (page - 1) * size; index < std::min(page * size, recordings_.size()); ++index)
    data.push_back(recordingJSON(recordings_[index], false));
  answerJSON(response, 200,
             SerdeJSON::encodeCompact(JsonObjectBuilder()
                                          .set("data", JsonValue::array(std::move(data)))
                                          .set("page", page)
                                          .set("page_size", size)
                                          .build()));
}

void FakePlaudService::detail(const std::string& id, httplib::Response& response) {
  std::lock_guard lock(mutex_);
  for (const auto& recording : recordings_) {
    if (recording.id == id) {
      answerJSON(response, 200, SerdeJSON::encodeCompact(recordingJSON(recording, true)));
      return;
    }
  }
  refuse(response, 404, "file not found");
}

} // namespace velmora::test

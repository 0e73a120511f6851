/*
 * Stands in for the speech-to-text service on a loopback HTTP server. Each request is recorded
 * first, then offered to the scripted answers, then checked for the key, and only then reaches the
 * built-in behaviour for its path; unknown paths get 404. Tests set up state and read back
 * requests from their own thread while handlers run on the server's, so the shared state is
 * guarded by one mutex. That mutex is not taken twice: the handlers lock only after the helpers
 * before them have returned.
 */
#include "support/FakeElevenLabs.h"

#include "core/foundation/AsciiCase.h"

#include "support/MultipartReading.h"

#include <algorithm>
#include <cctype>

namespace velmora::test {

namespace {

constexpr const char* transcribePath = "/v1/speech-to-text";
constexpr const char* transcriptsPath = "/v1/speech-to-text/transcripts/";
constexpr const char* subscriptionPath = "/v1/user/subscription";
constexpr const char* usagePath = "/v1/usage/character-stats";
constexpr const char* emptyUsage = R"({"time":[],"usage":{}})";

void answerJSON(httplib::Response& response, int status, const std::string& body) {
  response.status = status;
  response.set_content(body, "application/json");
}

// Code and message go into the JSON unescaped, so they must hold no quotes or backslashes.
void refuse(httplib::Response& response, int status, const std::string& code, const std::string& message) {
  answerJSON(response, status, R"({"detail":{"code":")" + code + R"(","message":")" + message + R"("}})");
}

std::optional<std::string> queryValue(const std::string& query, const std::string& name) {
  std::size_t position = 0;
  // For "a=1&metric=x" the pieces are "a=1" and "metric=x". After the last piece `position` is
  // size + 1, which ends the loop.
  while (position <= query.size()) {
    const auto end = std::min(query.find('&', position), query.size());
    const auto piece = query.substr(position, end - position);
    position = end + 1;
    const auto equals = piece.find('=');
    // A piece without '=' is ignored, and the first match wins. Only the value is decoded, with
    // '+' read as a space; the name is compared as sent.
    if (equals != std::string::npos && piece.substr(0, equals) == name)
      return httplib::detail::decode_url(piece.substr(equals + 1), true);
  }
  return std::nullopt;
}

// The parts are put together again with the request's own boundary, in the same form multipartBody
// gives, so that transcribe can compare the two as plain strings.
std::string readForm(const httplib::Request& request, const httplib::ContentReader& read) {
  return formBody(readParts(read), boundaryOf(request));
}

} // namespace

FakeElevenLabs::FakeElevenLabs(std::string key) : key_(std::move(key)) {
  server_ = std::make_unique<LoopbackServer>([this](httplib::Server& server) { setup(server); });
}

// The server goes first, because its handlers use the other members.
FakeElevenLabs::~FakeElevenLabs() { server_.reset(); }

FakeElevenLabs::Fields FakeElevenLabs::defaultFields() {
  return {{"model_id", "scribe_v3"},     {"diarize", "true"},     {"timestamps_granularity", "word"},
          {"tag_audio_events", "false"}, {"language_code", "cs"}, {"use_speaker_library", "true"}};
}

std::string FakeElevenLabs::base() const { return server_->url(); }

void FakeElevenLabs::expectUpload(ExpectedUpload upload) {
  std::lock_guard lock(mutex_);
  expected_ = std::move(upload);
}

void FakeElevenLabs::setTranscript(std::string body, std::optional<std::string> transcriptionID) {
  std::lock_guard lock(mutex_);
  transcript_ = std::move(body);
  transcriptionID_ = std::move(transcriptionID);
}

void FakeElevenLabs::setSubscription(std::string body) {
  std::lock_guard lock(mutex_);
  subscription_ = std::move(body);
}

void FakeElevenLabs::setUsage(const std::string& metric, std::string body) {
  std::lock_guard lock(mutex_);
  usage_[metric] = std::move(body);
}

void FakeElevenLabs::storeTranscript(std::string id) {
  std::lock_guard lock(mutex_);
  stored_.insert(std::move(id));
}

std::set<std::string> FakeElevenLabs::storedTranscripts() const {
  std::lock_guard lock(mutex_);
  return stored_;
}

void FakeElevenLabs::script(const std::string& method, const std::string& path, Answer answer, int count) {
  std::lock_guard lock(mutex_);
  scripted_.push_back({method, path, std::move(answer), count});
}

std::vector<FakeElevenLabs::Received> FakeElevenLabs::requests() const {
  std::lock_guard lock(mutex_);
  return received_;
}

std::vector<FakeElevenLabs::Received> FakeElevenLabs::requests(const std::string& method,
                                                               const std::string& path) const {
  std::vector<Received> matching;
  // requests() returns a copy, so moving entries out of it leaves the recorded ones untouched.
  for (auto& request : requests())
    if (request.method == method && request.path == path) matching.push_back(std::move(request));
  return matching;
}

std::string FakeElevenLabs::multipartBody(const ExpectedUpload& upload, const std::string& boundary) {
  // The file comes first and the fields follow in their given order. The comparison in transcribe
  // is byte by byte, so a client that sends them in another order is refused.
  std::vector<ReceivedPart> parts{{"file", upload.filename, upload.contentType, upload.audio}};
  for (const auto& [name, value] : upload.fields) parts.push_back({name, "", "", value});
  return formBody(parts, boundary);
}

void FakeElevenLabs::setup(httplib::Server& server) {
  server.Post(
      ".*", [this](const httplib::Request& rq, httplib::Response& rs, const httplib::ContentReader& read) {
        // A handler with a content reader must fetch the body itself, and httplib hands a
        // multipart form over in parts rather than as raw bytes, hence the two ways of reading.
        const auto request = record(rq, rq.is_multipart_form_data() ? readForm(rq, read) : readBody(read));
        // Scripted answers come before the key check, so a test can script a reply even to a
        // request with a wrong key. Both helpers have already filled in the response when this
        // returns.
        if (answerScripted(request, rs) || !authorized(request, rs)) return;
        if (request.path == transcribePath)
          transcribe(request, rs);
        else
          rs.status = 404;
      });
  server.Delete(".*", [this](const httplib::Request& rq, httplib::Response& rs) {
    const auto request = record(rq, rq.body);
    if (answerScripted(request, rs) || !authorized(request, rs)) return;
    // What follows the prefix is the transcript's id: ".../transcripts/abc" deletes "abc".
    if (request.path.starts_with(transcriptsPath))
      deleteTranscript(request.path.substr(std::string_view(transcriptsPath).size()), rs);
    else
      rs.status = 404;
  });
  server.Get(".*", [this](const httplib::Request& rq, httplib::Response& rs) {
    const auto request = record(rq, rq.body);
    if (answerScripted(request, rs) || !authorized(request, rs)) return;
    if (request.path == subscriptionPath) {
      std::lock_guard lock(mutex_);
      answerJSON(rs, 200, subscription_);
    } else if (request.path == usagePath) {
      usage(request, rs);
    } else {
      rs.status = 404;
    }
  });
}

FakeElevenLabs::Received FakeElevenLabs::record(const httplib::Request& request, std::string body) {
  auto received = ReceivedRequest::of(request, std::move(body));
  std::lock_guard lock(mutex_);
  received_.push_back(received);
  return received;
}

bool FakeElevenLabs::answerScripted(const Received& request, httplib::Response& response) {
  std::lock_guard lock(mutex_);
  for (auto& script : scripted_) {
    // Scripts are tried in the order they were added. One used up is skipped, so two scripts for
    // the same path answer one after the other: with counts 2 and 1, the third request gets the
    // second script's answer.
    if (script.remaining == 0 || script.method != request.method || script.path != request.path) continue;
    --script.remaining;
    response.status = script.answer.status;
    std::string contentType = "application/json";
    for (const auto& [name, value] : script.answer.headers) {
      // The content type is held back for set_content, which sets that header itself; with an
      // empty body it is not sent.
      if (asciiEqualIgnoringCase(name, "content-type"))
        contentType = value;
      else
        response.set_header(name, value);
    }
    if (!script.answer.body.empty()) response.set_content(script.answer.body, contentType);
    return true;
  }
  return false;
}

bool FakeElevenLabs::authorized(const Received& request, httplib::Response& response) const {
  // A missing header is an empty optional, which equals no key, not even an empty one.
  if (request.header("xi-api-key") == key_) return true;
  answerJSON(response, 401, R"({"detail":{"status":"invalid_api_key","message":"Invalid API key"}})");
  return false;
}

void FakeElevenLabs::transcribe(const Received& request, httplib::Response& response) {
  constexpr std::string_view prefix = "multipart/form-data; boundary=";
  const auto contentType = request.header("content-type").value_or("");
  if (!contentType.starts_with(prefix)) return refuse(response, 400, "invalid_content_type", "not a form");
  // The client chooses its boundary freely, so the expected body is built with the one it sent.
  const auto boundary = contentType.substr(prefix.size());

  std::lock_guard lock(mutex_);
  const auto expected = expected_ ? multipartBody(*expected_, boundary) : "";
  // The recorded body was put together again from its parts, so the declared length is compared
  // too: it shows when the bytes sent differed in size from the expected form. With no upload
  // expected, every form is refused.
  if (!expected_ || request.body != expected ||
      request.header("content-length") != std::to_string(expected.size()))
    return refuse(response, 400, "unexpected_body", "the form differs from the expected one");
  // Reached only by an accepted upload, so a refused one leaves no transcript to delete.
  if (transcriptionID_) stored_.insert(*transcriptionID_);
  response.set_header("request-id", "req-stt-" + std::to_string(++requestCounter_));
  answerJSON(response, 200, transcript_);
}

void FakeElevenLabs::deleteTranscript(const std::string& id, httplib::Response& response) {
  std::lock_guard lock(mutex_);
  // erase returns how many ids it removed, so deleting the same transcript twice gives 200 and
  // then 404.
  if (stored_.erase(id) == 0) return refuse(response, 404, "transcript_not_found", "no such transcript");
  answerJSON(response, 200, R"({"message":"ok"})");
}

void FakeElevenLabs::usage(const Received& request, httplib::Response& response) {
  // A request without a metric looks up the empty name; a metric that was never set gets the empty
  // statistics with status 200, not an error.
  const auto metric = queryValue(request.query, "metric").value_or("");
  std::lock_guard lock(mutex_);
  const auto found = usage_.find(metric);
  answerJSON(response, 200, found == usage_.end() ? emptyUsage : found->second);
}

} // namespace velmora::test

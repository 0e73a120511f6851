/*
 * Takes each POST on any path, reads its body through a content reader, records it and picks one
 * answer. Path and key are checked before the queue is touched, so a refused upload is recorded
 * but leaves the queued answers for later ones. Once the queue is empty, uploads that pass get the
 * transcript set.
 */
#include "support/FakeOpenAITranscription.h"

namespace velmora::test {

namespace {

constexpr const char* invalidKey =
    R"({"error":{"message":"Incorrect API key provided.","type":"invalid_request_error","param":null,)"
    R"("code":"invalid_api_key"}})";

} // namespace

std::optional<std::string> FakeOpenAITranscription::Upload::header(const std::string& name) const {
  const auto found = headers.find(name);
  if (found == headers.end()) return std::nullopt;
  return found->second;
}

FakeOpenAITranscription::Fields FakeOpenAITranscription::Upload::fields() const {
  Fields fields;
  // The file part is told apart by its filename; parts without one count as fields.
  for (const auto& part : parts)
    if (part.filename.empty()) fields.emplace_back(part.name, part.content);
  return fields;
}

FakeOpenAITranscription::FakeOpenAITranscription(std::string key) : key_(std::move(key)) {
  server_ = std::make_unique<LoopbackServer>([this](httplib::Server& server) {
    // With a content reader httplib leaves request.body unfilled, so upload() has to read the body
    // itself.
    server.Post(".*", [this](const httplib::Request& request, httplib::Response& response,
                             const httplib::ContentReader& read) { upload(request, read, response); });
  });
}

FakeOpenAITranscription::~FakeOpenAITranscription() { server_.reset(); }

std::string FakeOpenAITranscription::base() const { return server_->url(); }

void FakeOpenAITranscription::queue(Answer answer) {
  std::lock_guard lock(mutex_);
  queued_.push_back(std::move(answer));
}

void FakeOpenAITranscription::setTranscript(std::string body) {
  std::lock_guard lock(mutex_);
  transcript_ = std::move(body);
}

std::vector<FakeOpenAITranscription::Upload> FakeOpenAITranscription::uploads() const {
  std::lock_guard lock(mutex_);
  return uploads_;
}

void FakeOpenAITranscription::upload(const httplib::Request& request, const httplib::ContentReader& read,
                                     httplib::Response& response) {
  Upload received{request.path, request.headers, {}, false};
  if (request.is_multipart_form_data()) {
    received.parts = readParts(read);
    // Writes the received parts out again with the request's boundary and compares the length
    // alone: extra or missing framing bytes show up even if the parts read the same.
    received.framedExactly = request.get_header_value("Content-Length") ==
                             std::to_string(formBody(received.parts, boundaryOf(request)).size());
  } else {
    readBody(read);
  }

  std::lock_guard lock(mutex_);
  uploads_.push_back(received);
  // Counted after the push, so the first upload is req_1, and refused uploads count too. Assigning
  // another answer below drops this header.
  Answer answer{200, transcript_, {{"x-request-id", "req_" + std::to_string(uploads_.size())}}};
  if (request.path != "/v1/audio/transcriptions") {
    answer = {404, R"({"error":{"message":"Not found","type":"invalid_request_error"}})"};
  } else if (received.header("Authorization") != "Bearer " + key_) {
    answer = {401, invalidKey};
  } else if (!queued_.empty()) {
    answer = std::move(queued_.front());
    queued_.pop_front();
  }
  response.status = answer.status;
  for (const auto& [name, value] : answer.headers) response.set_header(name, value);
  response.set_content(answer.body, "application/json");
}

} // namespace velmora::test

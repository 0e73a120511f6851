/*
 * Answers GET and POST on any path through one handler, which records the request, checks the
 * credential if one is required, and then looks up the script for the method and path. The mutex
 * is held from recording to answering, so concurrent requests are answered in the order they are
 * recorded. script() and requireCredential() take the same mutex and can be called while the
 * server runs.
 */
#include "support/FakeModelService.h"

#include <algorithm>
#include <cctype>

namespace velmora::test {

namespace {

} // namespace

FakeModelService::FakeModelService() {
  server_ = std::make_unique<LoopbackServer>([this](httplib::Server& server) {
    const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
      handle(request, response);
    };
    server.Get(".*", handler);
    server.Post(".*", handler);
  });
}

FakeModelService::~FakeModelService() { server_.reset(); }

std::string FakeModelService::base() const { return server_->url(); }

void FakeModelService::script(const std::string& method, const std::string& path,
                              std::vector<Answer> answers) {
  std::lock_guard lock(mutex_);
  scripts_[{method, path}] = std::move(answers);
}

void FakeModelService::requireCredential(std::string name, std::string value, Answer refusal,
                                         std::optional<std::string> except) {
  std::lock_guard lock(mutex_);
  credential_ = Credential{std::move(name), std::move(value), std::move(refusal), std::move(except)};
}

std::vector<FakeModelService::Received> FakeModelService::requests() const {
  std::lock_guard lock(mutex_);
  return received_;
}

FakeModelService::Answer FakeModelService::answerFor(const Received& received) {
  // Without an exempt path the comparison with the empty optional is unequal, so the check covers
  // all paths. A refused request returns here and uses up no scripted answer.
  if (credential_ && received.path != credential_->except &&
      received.header(credential_->name) != credential_->value)
    return credential_->refusal;
  auto found = scripts_.find({received.method, received.path});
  if (found == scripts_.end() || found->second.empty()) return Answer{404, R"({"error":"not found"})", {}};
  auto answer = found->second.front();
  // Two answers A and B give A, B, B: the last one is not removed.
  if (found->second.size() > 1) found->second.erase(found->second.begin());
  return answer;
}

void FakeModelService::handle(const httplib::Request& request, httplib::Response& response) {
  auto received = ReceivedRequest::of(request);

  std::lock_guard lock(mutex_);
  received_.push_back(received);
  const auto answer = answerFor(received);
  response.status = answer.status;
  for (const auto& [name, value] : answer.headers) response.set_header(name, value);
  response.set_content(answer.body, "application/json");
}

} // namespace velmora::test

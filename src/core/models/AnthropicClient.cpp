/*
 * Speaks the Anthropic Messages API over ModelHTTP. Each request carries the same headers and goes
 * through http_.call; the replies that are read are decoded into the small structs below, whose
 * fromJson overloads name the fields. Listing follows the page cursor, while generate maps the
 * stop reason either to an answer or to a ModelError.
 */
#include "core/models/AnthropicClient.h"

#include "core/foundation/JsonEncoding.h"
#include "core/foundation/JsonReader.h"
#include "core/models/ModelClients.h"

namespace velmora {

namespace {

constexpr std::string_view modelsPath = "/v1/models";
constexpr std::string_view messagesPath = "/v1/messages";

struct PageItem {
  ModelInfo model;
};

struct ModelPage {
  // Both optional fields steer the paging in listModels, which goes on only when hasMore is true
  // and lastID is present.
  std::vector<PageItem> data;
  std::optional<bool> hasMore;
  std::optional<std::string> lastID;
};

struct MessageBlock {
  std::string type;
  std::optional<std::string> text;
};

struct Message {
  std::vector<MessageBlock> content;
  std::optional<std::string> stopReason;
};

PageItem fromJson(const JsonReader& reader, JsonType<PageItem>) {
  // Only the id is required; a model without a display name or token limits is still listed.
  return {ModelInfo{reader.required<std::string>("id"), reader.optional<std::string>("display_name"),
                    reader.optional<std::int64_t>("max_tokens"),
                    reader.optional<std::int64_t>("max_input_tokens")}};
}

ModelPage fromJson(const JsonReader& reader, JsonType<ModelPage>) {
  return {reader.required<std::vector<PageItem>>("data"), reader.optional<bool>("has_more"),
          reader.optional<std::string>("last_id")};
}

MessageBlock fromJson(const JsonReader& reader, JsonType<MessageBlock>) {
  return {reader.required<std::string>("type"), reader.optional<std::string>("text")};
}

Message fromJson(const JsonReader& reader, JsonType<Message>) {
  return {reader.required<std::vector<MessageBlock>>("content"), reader.optional<std::string>("stop_reason")};
}

JsonValue messageBody(const GenerateRequest& request) {
  const auto message = JsonObjectBuilder().set("content", request.user).set("role", "user").build();
  // The system prompt is a field of its own beside the messages, which hold just the user's turn.
  return JsonObjectBuilder()
      .set("max_tokens", request.maxOutputTokens)
      .set("messages", JsonValue::array({message}))
      .set("model", request.model)
      .set("system", request.system)
      .build();
}

// The texts of the text blocks, joined; other blocks are skipped.
std::string answerText(const Message& message) {
  std::string text;
  // Joined without a separator: the texts "Hel" and "lo" with another kind of block between them
  // give "Hello".
  for (const auto& block : message.content)
    if (block.type == "text" && block.text) text += *block.text;
  return text;
}

} // namespace

HTTPHeaders AnthropicClient::headers() const {
  return {{"x-api-key", key_.expose()}, {"anthropic-version", std::string(apiVersion)}};
}

void AnthropicClient::checkKey(std::stop_token stop) const {
  // The answer is dropped, since the check lies in whether the call throws.
  http_.call("GET", modelsPath, {{"limit", "1"}}, headers(), HTTPBody::none(), ModelClients::apiTimeout,
             std::move(stop));
}

std::vector<ModelInfo> AnthropicClient::listModels(ModelCapability capability, std::stop_token stop) const {
  if (capability == ModelCapability::speech) return {};
  std::vector<ModelInfo> models;
  std::vector<FormField> query{{"limit", "1000"}};
  for (int page = 1;; ++page) {
    const auto answer =
        http_.call("GET", modelsPath, query, headers(), HTTPBody::none(), ModelClients::apiTimeout, stop);
    auto decoded = http_.decode<ModelPage>(answer.body, "models", answer.requestID());
    for (auto& item : decoded.data) models.push_back(std::move(item.model));
    // A missing has_more counts as the end, and so does a missing cursor, without which the next
    // request would fetch the same page again. The page cap bounds the loop even if the server
    // keeps reporting more: 10 pages of 1000 give at most 10000 models.
    if (decoded.hasMore != true || !decoded.lastID || page == maxModelPages) return models;
    // Replaces the whole query, so the limit is set again and only the newest cursor is sent.
    query = {{"limit", "1000"}, {"after_id", *decoded.lastID}};
  }
}

GenerateResult AnthropicClient::generate(const GenerateRequest& request, std::stop_token stop) const {
  const auto answer = http_.call("POST", messagesPath, {}, headers(), http_.jsonBody(messageBody(request)),
                                 limits(provider()).generateTimeout, std::move(stop));
  const auto requestID = answer.requestID();
  const auto message = http_.decode<Message>(answer.body, "message", requestID);
  using Problem = ModelError::AnswerProblem;
  // A missing stop reason becomes an empty string, which matches no known reason and so ends as
  // failed.
  const auto reason = message.stopReason.value_or("");
  if (reason == "end_turn" || reason == "stop_sequence") return http_.answer(answerText(message), requestID);
  // Text received before the cut is not returned: a truncated answer is an error, not a shorter
  // result.
  const auto problem = reason == "max_tokens" || reason == "model_context_window_exceeded"
                           ? Problem::truncated
                       : reason == "refusal" ? Problem::refused
                                             : Problem::failed;
  throw ModelError::answer(provider(), problem, requestID);
}

} // namespace velmora

/*
 * Holds what clients of the chat completion format share: building the request body, reading the
 * choices of a reply, and turning the first choice into a result or a ModelError. A caller reads
 * the choices with readChoices and passes them to answer, which accepts a missing list.
 */
#include "core/models/ChatCompletion.h"

#include "core/foundation/JsonReader.h"

namespace velmora::ChatCompletion {

namespace {

JsonValue message(std::string_view role, const std::string& content) {
  return JsonObjectBuilder().set("content", content).set("role", role).build();
}

// The message of a choice; its refusal is read only where the protocol has one.
template <bool withRefusal> struct Message {
  std::optional<std::string> content;
  std::optional<std::string> refusal;
};

template <bool withRefusal>
Message<withRefusal> fromJson(const JsonReader& reader, JsonType<Message<withRefusal>>) {
  Message<withRefusal> message{reader.optional<std::string>("content"), std::nullopt};
  // Without withRefusal the field stays empty even if the reply contains one, so answer never sees
  // it.
  if constexpr (withRefusal) message.refusal = reader.optional<std::string>("refusal");
  return message;
}

template <bool withRefusal> std::vector<Choice> readChoiceList(const JsonReader& choices) {
  std::vector<Choice> read;
  for (const auto& element : choices.elements()) {
    const auto message = element.optional<Message<withRefusal>>("message");
    // A choice without a message still gets an entry, with content and refusal empty, so the list
    // keeps the reply's length and order.
    read.push_back({element.optional<std::string>("finish_reason"), message ? message->content : std::nullopt,
                    message ? message->refusal : std::nullopt});
  }
  return read;
}

} // namespace

// Returned unbuilt, so a caller can set further fields before building.
JsonObjectBuilder body(const GenerateRequest& request) {
  return JsonObjectBuilder()
      .set("max_tokens", request.maxOutputTokens)
      .set("messages", JsonValue::array({message("system", request.system), message("user", request.user)}))
      .set("model", request.model);
}

std::optional<std::vector<Choice>> readChoices(const JsonReader& completion, Refusal refusal) {
  // Presence is tested before the member is read. A missing or null list gives nullopt, an empty
  // one an empty vector; answer treats both as failed.
  if (!completion.contains("choices") || completion.member("choices").isNull()) return std::nullopt;
  const auto choices = completion.member("choices");
  return refusal == Refusal::read ? readChoiceList<true>(choices) : readChoiceList<false>(choices);
}

GenerateResult answer(const ModelHTTP& http, const std::optional<std::vector<Choice>>& choices,
                      std::optional<std::string> requestID) {
  using Problem = ModelError::AnswerProblem;
  if (!choices || choices->empty()) throw ModelError::answer(http.provider(), Problem::failed, requestID);
  const auto& first = choices->front();
  const auto reason = first.finishReason.value_or("");
  if (reason == "stop") {
    const auto text = first.content.value_or("");
    // A refusal counts only when there is no text: content "Hi" beside a refusal is returned as
    // the answer "Hi".
    if (first.refusal && !first.refusal->empty() && text.empty())
      throw ModelError::answer(http.provider(), Problem::refused, requestID);
    return http.answer(text, std::move(requestID));
  }
  // Any other reason, a missing one included, ends as failed.
  const auto problem = reason == "length"           ? Problem::truncated
                       : reason == "content_filter" ? Problem::refused
                                                    : Problem::failed;
  throw ModelError::answer(http.provider(), problem, requestID);
}

} // namespace velmora::ChatCompletion

/*
 * Lists models, checks the key and generates text through ModelHTTP, sharing the chat request and
 * answer format with ChatCompletion. The key goes with the key check and with generation, while
 * the model list is fetched without it. Listing filters by output modalities and then sorts by
 * name. Generation has a second failure path after the HTTP status check, because a 2xx body may
 * itself carry an error object.
 */
#include "core/models/OpenRouterClient.h"

#include "core/foundation/JsonReader.h"
#include "core/models/ChatCompletion.h"
#include "core/models/ModelCatalog.h"
#include "core/models/ModelClients.h"

namespace velmora {

namespace {

constexpr std::string_view modelsPath = "/v1/models";
constexpr std::string_view keyPath = "/v1/key";
// The status of an error object in a 2xx answer that names none.
constexpr int unnamedFailureStatus = 502;

// The modalities travel beside the model only until listModels() has filtered on them.
struct ListItem {
  ModelInfo model;
  std::vector<std::string> outputModalities;
};

struct ModelList {
  std::vector<ListItem> data;
};

struct Failure {
  std::optional<int> code;
};

// Both fields are optional so that a body holding an error and no choices still decodes and its
// code can be reported.
struct Completion {
  std::optional<std::vector<ChatCompletion::Choice>> choices;
  std::optional<Failure> error;
};

struct Architecture {
  std::optional<std::vector<std::string>> outputModalities;
};

struct TopProvider {
  std::optional<std::int64_t> maxCompletionTokens;
};

Architecture fromJson(const JsonReader& reader, JsonType<Architecture>) {
  return {reader.optional<std::vector<std::string>>("output_modalities")};
}

TopProvider fromJson(const JsonReader& reader, JsonType<TopProvider>) {
  return {reader.optional<std::int64_t>("max_completion_tokens")};
}

ListItem fromJson(const JsonReader& reader, JsonType<ListItem>) {
  // A missing architecture and an architecture without modalities both end as an empty list, so
  // the catalog checks have one form to handle.
  const auto architecture = reader.optional<Architecture>("architecture");
  const auto topProvider = reader.optional<TopProvider>("top_provider");
  // The values are matched by position: the output limit comes third and the context length
  // fourth. Both are optional 64-bit integers, so swapping them would still compile.
  return {ModelInfo{reader.required<std::string>("id"), reader.optional<std::string>("name"),
                    topProvider ? topProvider->maxCompletionTokens : std::nullopt,
                    reader.optional<std::int64_t>("context_length")},
          architecture ? architecture->outputModalities.value_or(std::vector<std::string>{})
                       : std::vector<std::string>{}};
}

ModelList fromJson(const JsonReader& reader, JsonType<ModelList>) {
  return {reader.required<std::vector<ListItem>>("data")};
}

Failure fromJson(const JsonReader& reader, JsonType<Failure>) { return {reader.optional<int>("code")}; }

Completion fromJson(const JsonReader& reader, JsonType<Completion>) {
  return {ChatCompletion::readChoices(reader, ChatCompletion::Refusal::read),
          reader.optional<Failure>("error")};
}

} // namespace

HTTPHeaders OpenRouterClient::headers() const { return {{"Authorization", "Bearer " + key_.expose()}}; }

void OpenRouterClient::checkKey(std::stop_token stop) const {
  // Asks the key path because the model list is served without a key, so fetching it would prove
  // nothing about this one.
  http_.call("GET", keyPath, {}, headers(), HTTPBody::none(), ModelClients::apiTimeout, std::move(stop));
}

std::vector<ModelInfo> OpenRouterClient::listModels(ModelCapability capability, std::stop_token stop) const {
  const bool speech = capability == ModelCapability::speech;
  std::vector<FormField> query;
  // Speech models are requested by a query item; the text list is requested without one. The
  // catalog check below applies to both.
  if (speech) query.push_back({"output_modalities", "transcription"});
  const auto answer =
      http_.call("GET", modelsPath, query, {}, HTTPBody::none(), ModelClients::apiTimeout, std::move(stop));
  std::vector<ModelInfo> models;
  // The loop keeps the decoded temporary alive until it ends, so its models can be moved out
  // instead of copied.
  for (auto& item : http_.decode<ModelList>(answer.body, "models", answer.requestID()).data) {
    const bool offered = speech ? ModelCatalog::offersOpenRouterSpeech(item.outputModalities)
                                : ModelCatalog::offersOpenRouter(item.outputModalities);
    if (offered) models.push_back(std::move(item.model));
  }
  return ModelCatalog::sortedByName(std::move(models));
}

GenerateResult OpenRouterClient::generate(const GenerateRequest& request, std::stop_token stop) const {
  // Extends the shared chat body with the routing preference, so it goes out with each generation.
  const auto body = ChatCompletion::body(request).set(
      "provider", JsonObjectBuilder().set("data_collection", "deny").build());
  const auto answer = http_.call("POST", ChatCompletion::path, {}, headers(), http_.jsonBody(body.build()),
                                 limits(provider()).generateTimeout, std::move(stop));
  const auto requestID = answer.requestID();
  const auto completion = http_.decode<Completion>(answer.body, "completion", requestID);
  // Tested before the choices, so an error wins even if choices are present. A code of 429 is
  // thrown as status 429, and an error without a code as 502.
  if (completion.error) {
    const auto status = completion.error->code.value_or(unnamedFailureStatus);
    throw ModelError::api(provider(), status, ModelError::classOf(status), std::nullopt, requestID);
  }
  return ChatCompletion::answer(http_, completion.choices, requestID);
}

} // namespace velmora

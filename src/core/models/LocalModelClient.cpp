/*
 * Talks to the local server through ModelHTTP, without query fields or headers of its own. Model
 * lists and key checks share one GET path and the short time-out, while a generation waits for the
 * provider's own limit. The private structs mirror only the parts of the answers that are used,
 * and the fromJson overloads fill them for http_.decode.
 */
#include "core/models/LocalModelClient.h"

#include "core/foundation/JsonReader.h"
#include "core/models/ChatCompletion.h"
#include "core/models/ModelCatalog.h"
#include "core/models/ModelClients.h"

namespace velmora {

namespace {

constexpr std::string_view modelsPath = "/v1/models";

struct ListItem {
  std::string id;
};

struct ModelList {
  std::vector<ListItem> data;
};

// The choices stay optional so that an answer without them still decodes and then fails in
// ChatCompletion::answer with an answer problem.
struct Completion {
  std::optional<std::vector<ChatCompletion::Choice>> choices;
};

ListItem fromJson(const JsonReader& reader, JsonType<ListItem>) {
  return {reader.required<std::string>("id")};
}

ModelList fromJson(const JsonReader& reader, JsonType<ModelList>) {
  return {reader.required<std::vector<ListItem>>("data")};
}

Completion fromJson(const JsonReader& reader, JsonType<Completion>) {
  return {ChatCompletion::readChoices(reader, ChatCompletion::Refusal::absent)};
}

} // namespace

void LocalModelClient::checkKey(std::stop_token stop) const {
  // The body is dropped undecoded, so even a 2xx answer that is no model list passes.
  http_.call("GET", modelsPath, {}, {}, HTTPBody::none(), ModelClients::apiTimeout, std::move(stop));
}

std::vector<ModelInfo> LocalModelClient::listModels(ModelCapability capability, std::stop_token stop) const {
  // Returns before any request, so the speech list is there even when the server is down.
  if (capability == ModelCapability::speech) return ModelCatalog::localSpeech();
  const auto answer =
      http_.call("GET", modelsPath, {}, {}, HTTPBody::none(), ModelClients::apiTimeout, std::move(stop));
  std::vector<ModelInfo> models;
  for (auto& item : http_.decode<ModelList>(answer.body, "models", answer.requestID()).data)
    models.push_back(ModelInfo{std::move(item.id)});
  return ModelCatalog::sortedByName(std::move(models));
}

GenerateResult LocalModelClient::generate(const GenerateRequest& request, std::stop_token stop) const {
  const auto answer =
      http_.call("POST", ChatCompletion::path, {}, {}, http_.jsonBody(ChatCompletion::body(request).build()),
                 limits(provider()).generateTimeout, std::move(stop));
  // Kept in a variable because both a decoding error and the final result carry it.
  const auto requestID = answer.requestID();
  return ChatCompletion::answer(http_, http_.decode<Completion>(answer.body, "completion", requestID).choices,
                                requestID);
}

} // namespace velmora

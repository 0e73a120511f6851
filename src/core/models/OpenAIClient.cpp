/*
 * Lists models and answers prompts over two HTTP paths, reading the JSON answers into small
 * structs private to this file. Requests go through ModelHTTP::call(), so an answer outside 2xx
 * has already thrown before a body is decoded. Listing then filters by the catalog, sorts, and
 * keeps the ids. Generating judges the answer by its status: only "completed" can yield text, and
 * any other status ends in a ModelError.
 */
#include "core/models/OpenAIClient.h"

#include "core/foundation/JsonEncoding.h"
#include "core/foundation/JsonReader.h"
#include "core/models/ModelCatalog.h"
#include "core/models/ModelClients.h"

#include <algorithm>

namespace velmora {

namespace {

constexpr std::string_view modelsPath = "/v1/models";
constexpr std::string_view responsesPath = "/v1/responses";

// The creation time serves the sorting alone and is dropped before the list is returned.
struct ListItem {
  std::string id;
  std::optional<std::int64_t> created;
};

struct ModelList {
  std::vector<ListItem> data;
};

struct Part {
  std::string type;
  std::optional<std::string> text;
};

struct OutputItem {
  std::string type;
  std::optional<std::vector<Part>> content;
};

struct Incomplete {
  std::optional<std::string> reason;
};

// With every field optional, a body that lacks some of them still decodes, and generate() decides
// by the status what it means.
struct Response {
  std::optional<std::string> status;
  std::optional<Incomplete> incompleteDetails;
  std::optional<std::vector<OutputItem>> output;
};

ListItem fromJson(const JsonReader& reader, JsonType<ListItem>) {
  return {reader.required<std::string>("id"), reader.optional<std::int64_t>("created")};
}

ModelList fromJson(const JsonReader& reader, JsonType<ModelList>) {
  return {reader.required<std::vector<ListItem>>("data")};
}

Part fromJson(const JsonReader& reader, JsonType<Part>) {
  return {reader.required<std::string>("type"), reader.optional<std::string>("text")};
}

OutputItem fromJson(const JsonReader& reader, JsonType<OutputItem>) {
  return {reader.required<std::string>("type"), reader.optional<std::vector<Part>>("content")};
}

Incomplete fromJson(const JsonReader& reader, JsonType<Incomplete>) {
  return {reader.optional<std::string>("reason")};
}

Response fromJson(const JsonReader& reader, JsonType<Response>) {
  return {reader.optional<std::string>("status"), reader.optional<Incomplete>("incomplete_details"),
          reader.optional<std::vector<OutputItem>>("output")};
}

// The order of the set() calls does not affect what is sent, because jsonBody() writes the keys
// sorted.
JsonValue responseBody(const GenerateRequest& request) {
  return JsonObjectBuilder()
      .set("input", request.user)
      .set("instructions", request.system)
      .set("max_output_tokens", request.maxOutputTokens)
      .set("model", request.model)
      .set("store", false)
      .build();
}

// Newest first, then by id. A missing creation time is 0, so that the
// order is a strict weak ordering whatever the list holds.
bool listedBefore(const ListItem& a, const ListItem& b) {
  const auto createdA = a.created.value_or(0);
  const auto createdB = b.created.value_or(0);
  // Creation times 100, none and 200 are listed as 200, 100, none. Ids decide only between equal
  // times, and two entries without a time count as equal.
  if (createdA != createdB) return createdA > createdB;
  return detail::utf8Less(a.id, b.id);
}

// The content parts of the message items, in order.
std::vector<Part> messageParts(const Response& response) {
  std::vector<Part> parts;
  // An absent output becomes an empty vector and so gives no parts. Items of other types, and
  // messages without content, are skipped rather than treated as errors.
  for (const auto& item : response.output.value_or(std::vector<OutputItem>{}))
    if (item.type == "message" && item.content)
      parts.insert(parts.end(), item.content->begin(), item.content->end());
  return parts;
}

} // namespace

HTTPHeaders OpenAIClient::headers() const { return {{"Authorization", "Bearer " + key_.expose()}}; }

void OpenAIClient::checkKey(std::stop_token stop) const {
  // The answer is dropped: returning without an exception is the success signal.
  http_.call("GET", modelsPath, {}, headers(), HTTPBody::none(), ModelClients::apiTimeout, std::move(stop));
}

std::vector<ModelInfo> OpenAIClient::listModels(ModelCapability capability, std::stop_token stop) const {
  const auto answer = http_.call("GET", modelsPath, {}, headers(), HTTPBody::none(), ModelClients::apiTimeout,
                                 std::move(stop));
  auto items = http_.decode<ModelList>(answer.body, "models", answer.requestID()).data;
  // The predicate selects what to remove, hence the negated catalog checks.
  std::erase_if(items, [&](const ListItem& item) {
    return capability == ModelCapability::speech ? !ModelCatalog::offersOpenAISpeech(item.id)
                                                 : !ModelCatalog::offersOpenAI(item.id);
  });
  // Must run before the loop that moves the ids out, since the comparison needs both ids and
  // creation times.
  std::stable_sort(items.begin(), items.end(), listedBefore);
  std::vector<ModelInfo> models;
  models.reserve(items.size());
  for (auto& item : items) models.push_back(ModelInfo{std::move(item.id)});
  return models;
}

GenerateResult OpenAIClient::generate(const GenerateRequest& request, std::stop_token stop) const {
  // The body is built before call() starts, so a request that cannot be encoded throws without any
  // network traffic.
  const auto answer = http_.call("POST", responsesPath, {}, headers(), http_.jsonBody(responseBody(request)),
                                 limits(provider()).generateTimeout, std::move(stop));
  const auto requestID = answer.requestID();
  const auto response = http_.decode<Response>(answer.body, "response", requestID);
  using Problem = ModelError::AnswerProblem;
  const auto status = response.status.value_or("");
  if (status == "completed") {
    const auto parts = messageParts(response);
    // Checked before any text is gathered: one refusal part rejects the whole answer, even when
    // other parts hold text.
    if (std::any_of(parts.begin(), parts.end(), [](const Part& part) { return part.type == "refusal"; }))
      throw ModelError::answer(provider(), Problem::refused, requestID);
    // Text parts are joined with no separator, so "Hel" and "lo" give "Hello". If nothing but
    // white space results, answer() throws.
    std::string text;
    for (const auto& part : parts)
      if (part.type == "output_text" && part.text) text += *part.text;
    return http_.answer(std::move(text), requestID);
  }
  if (status == "incomplete") {
    // A missing reason compares unequal to the text, so an incomplete answer without details
    // counts as truncated, not refused.
    const bool filtered =
        response.incompleteDetails && response.incompleteDetails->reason == "content_filter";
    throw ModelError::answer(provider(), filtered ? Problem::refused : Problem::truncated, requestID);
  }
  // Reached for any other status, including a missing one, which was read as empty text.
  throw ModelError::answer(provider(), Problem::failed, requestID);
}

} // namespace velmora

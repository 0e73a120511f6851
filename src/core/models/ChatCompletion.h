#pragma once

#include "core/foundation/JsonEncoding.h"
#include "core/models/GenerateRequest.h"
#include "core/models/GenerateResult.h"
#include "core/models/ModelHTTP.h"

#include <optional>
#include <string>
#include <vector>

namespace velmora {

class JsonReader;

// What the local server's client and OpenRouter's share of the OpenAI-style
// chat-completions protocol: the request body and the reading of the
// choices of an answer.
namespace ChatCompletion {

inline constexpr std::string_view path = "/v1/chat/completions";

// One choice as far as it is read: the message's refusal only when asked.
struct Choice {
  std::optional<std::string> finishReason;
  std::optional<std::string> content;
  std::optional<std::string> refusal;
};

// The body members "max_tokens", "messages" (the system message, then the
// user message; the system message also when empty) and "model".
JsonObjectBuilder body(const GenerateRequest& request);

// Whether a choice's message carries a "refusal" to read.
enum class Refusal { absent, read };

// The "choices" of a completion, absent or null as none.
std::optional<std::vector<Choice>> readChoices(const JsonReader& completion, Refusal refusal);

// The answer of the first choice when it ended with "stop"; every other
// ending, and no choice at all, fails with its answer problem.
GenerateResult answer(const ModelHTTP& http, const std::optional<std::vector<Choice>>& choices,
                      std::optional<std::string> requestID);

} // namespace ChatCompletion

} // namespace velmora

/*
 * Builds the errors of the model clients and derives from them what callers act on: the error
 * class, a short code, the status and the request id. Each factory writes the description first
 * and then stores the payload of its kind, leaving the other fields at their defaults. HTTP
 * failures go through classify(), which combines the status with what the provider's JSON body
 * says. The accessors switch on the kind, so a default left in an unused field does not leak out
 * as if it were real.
 */
#include "core/models/ModelError.h"

#include "core/foundation/AsciiCase.h"
#include "core/foundation/JsonReader.h"
#include "core/foundation/ServiceIdentifier.h"

namespace velmora {

namespace {

// Gives an empty text without an id, so descriptions can append the result unconditionally.
std::string requestIDPart(const std::optional<std::string>& requestID) {
  return requestID ? " (request id " + *requestID + ")" : "";
}

std::string displayText(ModelProvider provider) { return std::string(displayName(provider)); }

// Passes a missing object on as none, which lets classify() read from bodies that are not JSON or
// have no "error".
std::optional<std::string> identifierIn(const std::optional<JsonReader>& object, std::string_view key) {
  return object ? serviceIdentifierMember(*object, key) : std::nullopt;
}

// Only the text is lower-cased, so the part must be given in lower case or it can never match.
bool containsIgnoringCase(std::string_view text, std::string_view part) {
  return asciiLowercased(text).find(part) != std::string::npos;
}

// Providers that need no key can be neither out of quota nor refuse a key.
ErrorClass adjusted(ModelProvider provider, ErrorClass errorClass) {
  // Applied to classes from codes and from the status alike: quota or key becomes rejected for a
  // provider without a key, and other classes pass unchanged.
  if (!needsKey(provider) && (errorClass == ErrorClass::quota || errorClass == ErrorClass::key))
    return ErrorClass::rejected;
  return errorClass;
}

} // namespace

// Both codes are rewritten to "too_long" for the local provider, so callers see one code for an
// overlong prompt.
const std::set<std::string, std::less<>> ModelError::contextOverflowCodes{"context_length_exceeded",
                                                                          "exceed_context_size_error"};

std::string_view ModelError::rawValue(AnswerProblem problem) {
  switch (problem) {
  case AnswerProblem::truncated:
    return "truncated";
  case AnswerProblem::refused:
    return "refused";
  case AnswerProblem::empty:
    return "empty_answer";
  case AnswerProblem::failed:
    return "response_failed";
  case AnswerProblem::invalid:
    return "invalid_answer";
  case AnswerProblem::tooLong:
    return "too_long";
  }
  // Covers a value outside the enumeration; the switch has no default.
  return "response_failed";
}

// A refusal or an overlong prompt would meet the same end again, so both are rejected; the other
// problems may pass with a new attempt.
ModelError::Class ModelError::classOf(AnswerProblem problem) {
  return problem == AnswerProblem::refused || problem == AnswerProblem::tooLong ? Class::rejected
                                                                                : Class::transient;
}

ModelError::ModelError(Kind kind, ModelProvider provider, std::string description)
    : Error(std::move(description)), kind_(kind), provider_(provider) {}

ModelError ModelError::api(ModelProvider provider, int status, Class errorClass,
                           std::optional<std::string> code, std::optional<std::string> requestID) {
  // With status 429, code "busy" and id "r1" the text ends in "returned HTTP 429 (busy) (request
  // id r1)". It must be complete before code and id are moved into the error below.
  auto text = displayText(provider) + " returned HTTP " + std::to_string(status);
  if (code) text += " (" + *code + ")";
  text += requestIDPart(requestID);
  ModelError error(Kind::api, provider, std::move(text));
  error.status_ = status;
  error.class_ = errorClass;
  error.code_ = std::move(code);
  error.requestID_ = std::move(requestID);
  return error;
}

ModelError ModelError::network(ModelProvider provider, std::string message, TransportError::Kind kind) {
  ModelError error(Kind::network, provider,
                   "network error talking to " + displayText(provider) + ": " + message);
  // Moved only now, because the description above still needed the message.
  error.message_ = std::move(message);
  error.transportKind_ = kind;
  return error;
}

ModelError ModelError::parse(ModelProvider provider, std::string what, std::string message,
                             std::optional<std::string> requestID) {
  ModelError error(Kind::parse, provider,
                   "unexpected " + what + " response from " + displayText(provider) + ": " + message +
                       requestIDPart(requestID));
  error.what_ = std::move(what);
  error.message_ = std::move(message);
  error.requestID_ = std::move(requestID);
  return error;
}

ModelError ModelError::answer(ModelProvider provider, AnswerProblem problem,
                              std::optional<std::string> requestID) {
  ModelError error(Kind::answer, provider,
                   "unusable answer from " + displayText(provider) + " (" + std::string(rawValue(problem)) +
                       ")" + requestIDPart(requestID));
  // errorClass() and code() are both derived from this field, so no class is stored for this kind.
  error.problem_ = problem;
  error.requestID_ = std::move(requestID);
  return error;
}

ModelError ModelError::invalidBaseURL(ModelProvider provider) {
  // Being a network error of kind other, it is classed as transient and is not taken for a
  // connection failure.
  return network(provider, "invalid base URL", TransportError::Kind::other);
}

ModelError ModelError::unencodable(ModelProvider provider, std::string message) {
  ModelError error(Kind::unencodable, provider,
                   "cannot encode the request to " + displayText(provider) + ": " + message);
  error.message_ = std::move(message);
  return error;
}

ModelError ModelError::fromTransport(const TransportError& error, ModelProvider provider) {
  return network(provider, error.message(), error.kind());
}

ModelError ModelError::fromResponse(ModelProvider provider, int status, std::string_view body,
                                    std::optional<std::string> headerRequestID) {
  // Classified first because an id found in the body wins over the one from the headers.
  auto classified = classify(provider, status, body);
  return api(provider, status, classified.errorClass, std::move(classified.code),
             classified.requestID ? std::move(classified.requestID) : std::move(headerRequestID));
}

ModelError::Class ModelError::classOf(int status) { return errorClassOfStatus(status); }

// Works in three steps: read the provider's code, rewrite the special cases, then choose the
// class. Known codes decide before the status does, and the status counts only when no code has
// settled the matter.
ModelError::Classified ModelError::classify(ModelProvider provider, int status, std::string_view body) {
  // Every read below gives none where the body has another shape.
  const auto root = JsonReader::tryParse(body);
  const auto errorObject = root ? root->find("error") : std::nullopt;

  Classified result;
  switch (provider) {
  case ModelProvider::anthropic:
    // Here the error's "type" is the code, and the request id stands beside "error" at the top
    // level.
    result.code = identifierIn(errorObject, "type");
    result.requestID = identifierIn(root, "request_id");
    break;
  case ModelProvider::openai:
  case ModelProvider::local:
    result.code = identifierIn(errorObject, "code");
    // "type" is only the fallback, so a "code" that can be read is the one reported.
    if (!result.code) result.code = identifierIn(errorObject, "type");
    // Must happen before the class is chosen, since the test for "too_long" below relies on the
    // new code.
    if (provider == ModelProvider::local && result.code && contextOverflowCodes.contains(*result.code))
      result.code = "too_long";
    break;
  case ModelProvider::elevenlabs:
  case ModelProvider::openrouter:
    // No code is read for these two, so the class comes from the status alone and code() reports,
    // for example, "http_429".
    break;
  }

  // Status 400 needs care here because an exhausted credit balance also arrives as an invalid
  // request and is told apart only by its message. Without a readable code the request counts as
  // rejected.
  if (provider == ModelProvider::anthropic && status == 400) {
    if (!result.code) {
      result.errorClass = Class::rejected;
      return result;
    }
    if (*result.code == "invalid_request_error" && errorObject) {
      const auto message = errorObject->findText("message");
      // The new code leads to the quota class below; any other message leaves
      // "invalid_request_error" in place and the status decides.
      if (message && containsIgnoringCase(*message, "credit balance"))
        result.code = std::string(creditBalanceCode);
    }
  }

  if (result.code) {
    // These codes mean quota whatever the status is; adjusted() turns that into rejected for a
    // provider that needs no key.
    if (*result.code == "billing_error" || *result.code == "insufficient_quota" ||
        *result.code == creditBalanceCode) {
      result.errorClass = adjusted(provider, Class::quota);
      return result;
    }
    if (*result.code == "too_long") {
      result.errorClass = Class::rejected;
      return result;
    }
  }
  result.errorClass = adjusted(provider, classOf(status));
  return result;
}

ModelError::Class ModelError::errorClass() const {
  switch (kind_) {
  case Kind::api:
    return class_;
  case Kind::answer:
    // Worked out from the problem on each call, as class_ holds a real value only for api errors.
    return classOf(problem_);
  case Kind::unencodable:
    return Class::rejected;
  case Kind::network:
  case Kind::parse:
    return Class::transient;
  }
  return Class::transient;
}

// The stored status is 0 for the other kinds, so it must not be handed out as an HTTP status.
std::optional<int> ModelError::status() const {
  if (kind_ == Kind::api) return status_;
  return std::nullopt;
}

// These two kinds have no response to take an id from.
std::optional<std::string> ModelError::requestID() const {
  if (kind_ == Kind::network || kind_ == Kind::unencodable) return std::nullopt;
  return requestID_;
}

std::string ModelError::code() const {
  switch (kind_) {
  case Kind::api:
    // The status stands in when the body gave no code, so an api error with status 503 yields
    // "http_503".
    return code_.value_or("http_" + std::to_string(status_));
  case Kind::network:
    // Only a time-out has its own code; all other transport kinds share "network_error".
    return transportKind_ == TransportError::Kind::timeout ? "timeout" : "network_error";
  case Kind::parse:
    return "unexpected_response";
  case Kind::answer:
    return std::string(rawValue(problem_));
  case Kind::unencodable:
    return std::string(unencodableCode);
  }
  return "network_error";
}

bool ModelError::isConnectionFailure() const {
  return kind_ == Kind::network && transportKind_ == TransportError::Kind::cannotConnect;
}

// A local server that cannot be reached is left out here but still counts in
// isConnectionFailure(). Time-outs are left out for every provider.
bool ModelError::isTransportFailure() const {
  return kind_ == Kind::network && provider_ != ModelProvider::local &&
         transportKind_ != TransportError::Kind::timeout;
}

// The description is not compared because the factories build it from fields that are.
bool ModelError::operator==(const ModelError& other) const {
  return kind_ == other.kind_ && provider_ == other.provider_ && status_ == other.status_ &&
         class_ == other.class_ && code_ == other.code_ && requestID_ == other.requestID_ &&
         message_ == other.message_ && what_ == other.what_ && transportKind_ == other.transportKind_ &&
         problem_ == other.problem_;
}

} // namespace velmora

/*
 * Builds the errors of the ElevenLabs client and reads class, code, status and request ID back out
 * of them. Each factory fixes the kind and the display text and fills only the fields that kind
 * uses; the accessors then decide by kind which fields count. A failed HTTP answer first passes
 * through classify(), which looks into the JSON body and falls back to the status, and then
 * becomes an error of kind api.
 */
#include "core/speech/ScribeError.h"

#include "core/foundation/JsonReader.h"
#include "core/foundation/ServiceIdentifier.h"
#include "core/http/TransportError.h"

#include <array>
#include <utility>

namespace velmora {

namespace {

constexpr std::string_view quotaExceeded = "quota_exceeded";

// classOf() searches this from front to back. The written size must match the number of entries:
// one too many does not compile, while one too few leaves a last entry with an empty code.
constexpr std::array<std::pair<std::string_view, ErrorClass>, 20> knownCodes{{
    {"insufficient_credits", ErrorClass::quota},    {"quota_exceeded", ErrorClass::quota},
    {"invalid_api_key", ErrorClass::key},           {"missing_api_key", ErrorClass::key},
    {"insufficient_permissions", ErrorClass::key},  {"subscription_required", ErrorClass::key},
    {"model_access_denied", ErrorClass::key},       {"feature_not_available", ErrorClass::key},
    {"rate_limit_exceeded", ErrorClass::transient}, {"concurrent_limit_exceeded", ErrorClass::transient},
    {"system_busy", ErrorClass::transient},         {"internal_error", ErrorClass::transient},
    {"service_unavailable", ErrorClass::transient}, {"maintenance", ErrorClass::transient},
    {"invalid_audio", ErrorClass::rejected},        {"invalid_audio_format", ErrorClass::rejected},
    {"invalid_file_type", ErrorClass::rejected},    {"audio_too_long", ErrorClass::rejected},
    {"audio_too_short", ErrorClass::rejected},      {"request_too_large", ErrorClass::rejected},
}};

std::string requestIDPart(const std::optional<std::string>& requestID) {
  return requestID ? " (request id " + *requestID + ")" : "";
}

// Whether the error detail says the account's quota is used up.
bool marksQuota(const JsonReader& detail) {
  // A detail that is plain text must equal the code exactly; in an object any one of three members
  // may hold it.
  if (detail.isString()) return detail.as<std::string>() == quotaExceeded;
  return detail.findText("status") == quotaExceeded || detail.findText("code") == quotaExceeded ||
         detail.findText("type") == quotaExceeded;
}

} // namespace

// The text is put together before code and request ID are moved into the error, as they could be
// blank afterwards. Status 401, code "invalid_api_key" and request ID "abc" give "ElevenLabs
// returned HTTP 401 (invalid_api_key) (request id abc)".
ScribeError ScribeError::api(int status, Class errorClass, std::optional<std::string> code,
                             std::optional<std::string> requestID) {
  auto text = "ElevenLabs returned HTTP " + std::to_string(status);
  if (code) text += " (" + *code + ")";
  text += requestIDPart(requestID);
  ScribeError error(Kind::api, std::move(text));
  error.status_ = status;
  error.class_ = errorClass;
  error.code_ = std::move(code);
  error.requestID_ = std::move(requestID);
  return error;
}

ScribeError ScribeError::network(std::string message, bool timeout) {
  ScribeError error(Kind::network, "network error talking to ElevenLabs: " + message);
  error.message_ = std::move(message);
  error.timeout_ = timeout;
  return error;
}

ScribeError ScribeError::parse(std::string what, std::string message, std::optional<std::string> requestID) {
  ScribeError error(Kind::parse, "unexpected " + what + " response from ElevenLabs: " + message +
                                     requestIDPart(requestID));
  error.what_ = std::move(what);
  error.message_ = std::move(message);
  error.requestID_ = std::move(requestID);
  return error;
}

ScribeError ScribeError::io(std::string message) {
  ScribeError error(Kind::io, "i/o error: " + message);
  error.message_ = std::move(message);
  return error;
}

ScribeError ScribeError::invalidBaseURL() {
  return ScribeError(Kind::configuration, "invalid ElevenLabs base URL");
}

ScribeError ScribeError::fromTransport(const TransportError& error) {
  return network(error.message(), error.isTimeout());
}

// A request ID found in the body wins; the one from the headers only fills the gap.
ScribeError ScribeError::fromResponse(int status, std::string_view body,
                                      std::optional<std::string> headerRequestID) {
  auto classified = classify(status, body);
  return api(status, classified.errorClass, std::move(classified.code),
             classified.requestID ? std::move(classified.requestID) : std::move(headerRequestID));
}

// None for an unknown code, which lets classify() fall back to the status.
std::optional<ScribeError::Class> ScribeError::classOf(std::string_view code) {
  for (const auto& [known, errorClass] : knownCodes)
    if (known == code) return errorClass;
  return std::nullopt;
}

ScribeError::Class ScribeError::classOfStatus(int status) { return errorClassOfStatus(status); }

ScribeError::Classified ScribeError::classify(int status, std::string_view body) {
  // Every read below gives none where the body has another shape.
  const auto root = JsonReader::tryParse(body);
  const auto detail = root ? root->find("detail") : std::nullopt;

  Classified result;
  if (detail) {
    result.code = serviceIdentifierMember(*detail, "code");
    result.requestID = serviceIdentifierMember(*detail, "request_id");
  }
  // The detail may also be a list. Then only its first item is read, and that item's "type" serves
  // as the code.
  if (!result.code && detail && detail->isArray()) {
    const auto items = detail->elements();
    if (!items.empty()) result.code = serviceIdentifierMember(items.front(), "type");
  }

  // Quota is tested ahead of the code table and the status. An HTTP 401 whose detail has the
  // status "quota_exceeded" and no code is therefore of class quota and gets "quota_exceeded" as
  // its code; a code of its own would be kept.
  if (detail && marksQuota(*detail)) {
    result.errorClass = Class::quota;
    if (!result.code) result.code = std::string(quotaExceeded);
  } else {
    // A known code outranks the status: HTTP 400 with "system_busy" is transient. An unknown code
    // stays in the result, but the class then comes from the status.
    const auto byCode = result.code ? classOf(*result.code) : std::nullopt;
    result.errorClass = byCode.value_or(classOfStatus(status));
  }
  return result;
}

// Only api errors carry a stored class; for the other kinds it follows from the kind. A bad base
// URL is rejected, since a further try would meet the same setting.
ScribeError::Class ScribeError::errorClass() const {
  switch (kind_) {
  case Kind::api:
    return class_;
  case Kind::configuration:
    return Class::rejected;
  case Kind::network:
  case Kind::parse:
  case Kind::io:
    return Class::transient;
  }
  // Reached only when kind_ holds none of the listed values; without it such a call would end with
  // no return value.
  return Class::transient;
}

std::optional<int> ScribeError::status() const {
  if (kind_ == Kind::api) return status_;
  return std::nullopt;
}

std::string ScribeError::code() const {
  switch (kind_) {
  case Kind::api:
    // An api error without a code is named after its status, for example "http_503".
    return code_.value_or("http_" + std::to_string(status_));
  case Kind::network:
    return timeout_ ? "timeout" : "network_error";
  case Kind::parse:
    return "unexpected_response";
  case Kind::io:
    return "local_io_error";
  case Kind::configuration:
    return std::string(invalidBaseURLCode);
  }
  return "network_error";
}

std::optional<std::string> ScribeError::requestID() const {
  if (kind_ == Kind::api || kind_ == Kind::parse) return requestID_;
  return std::nullopt;
}

// The display text is not compared; the factories build it from the kind and the fields compared
// here.
bool ScribeError::operator==(const ScribeError& other) const {
  return kind_ == other.kind_ && status_ == other.status_ && class_ == other.class_ && code_ == other.code_ &&
         requestID_ == other.requestID_ && message_ == other.message_ && what_ == other.what_ &&
         timeout_ == other.timeout_;
}

// The pointer must not be null, as std::rethrow_exception() needs an exception to throw. Only a
// ScribeError fills the fields. Any other exception is swallowed and leaves them at their
// defaults, so describing a failure for the log does not throw it again.
ScribeFailureFields ScribeFailureFields::of(const std::exception_ptr& failure) {
  ScribeFailureFields fields;
  try {
    std::rethrow_exception(failure);
  } catch (const ScribeError& error) {
    if (const auto status = error.status()) fields.status = std::to_string(*status);
    fields.code = error.code();
    fields.requestID = error.requestID().value_or("-");
  } catch (...) {
  }
  return fields;
}

} // namespace velmora

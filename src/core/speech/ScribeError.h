#pragma once

#include "core/foundation/Error.h"
#include "core/foundation/ErrorClass.h"

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

class TransportError;

// The one error of the ElevenLabs client and of reading a raw transcript.
// Every failure has a class (what the pass does next), a short code (what
// the failure records and logs keep) and a description.
class ScribeError : public Error {
public:
  using Class = ErrorClass;

  enum class Kind {
    // The service answered with a status outside 200 to 299.
    api,
    // The request did not complete.
    network,
    // An answer or an identifier did not have the expected form.
    parse,
    // A local file operation failed.
    io,
    // The configured base address forms no URL: a setting to correct, so
    // it is final rather than retried for ever.
    configuration,
  };

  using Classified = ErrorClassification;

  static constexpr std::string_view invalidBaseURLCode = "invalid_base_url";

  static ScribeError api(int status, Class errorClass, std::optional<std::string> code,
                         std::optional<std::string> requestID);
  static ScribeError network(std::string message, bool timeout);
  // `what` names the thing read: "transcript", "subscription", "usage".
  static ScribeError parse(std::string what, std::string message, std::optional<std::string> requestID);
  static ScribeError io(std::string message);
  static ScribeError invalidBaseURL();
  static ScribeError fromTransport(const TransportError& error);
  // The api error of a failed answer: class and code from the body, the
  // body's request ID when it names one, else the header's.
  static ScribeError fromResponse(int status, std::string_view body,
                                  std::optional<std::string> headerRequestID);

  static Classified classify(int status, std::string_view body);
  // The service's known error codes; none for any other code.
  static std::optional<Class> classOf(std::string_view code);
  // The class of a status when the body names none.
  static Class classOfStatus(int status);

  Kind kind() const { return kind_; }
  Class errorClass() const;
  std::optional<int> status() const;
  // The stored code, or the one derived from the kind ("http_<status>",
  // "timeout", "network_error", "unexpected_response", "local_io_error",
  // "invalid_base_url").
  std::string code() const;
  std::optional<std::string> requestID() const;

  // The payloads; each is meaningful for the kinds named.
  const std::optional<std::string>& apiCode() const { return code_; } // api
  const std::string& message() const { return message_; }             // network, parse, io
  const std::string& subject() const { return what_; }                // parse: the thing read
  bool isTimeout() const { return timeout_; }                         // network

  bool operator==(const ScribeError& other) const;

private:
  ScribeError(Kind kind, std::string description) : Error(std::move(description)), kind_(kind) {}

  Kind kind_;
  int status_ = 0;
  Class class_ = Class::transient;
  std::optional<std::string> code_;
  std::optional<std::string> requestID_;
  std::string message_;
  std::string what_;
  bool timeout_ = false;
};

// The status, code and request ID of any failure as log lines show them,
// "-" where the failure has none: the status of an api error, the code of
// any ScribeError, the request ID of an api or parse error.
struct ScribeFailureFields {
  std::string status = "-";
  std::string code = "-";
  std::string requestID = "-";

  static ScribeFailureFields of(const std::exception_ptr& failure);
};

} // namespace velmora

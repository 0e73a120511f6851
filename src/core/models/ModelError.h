#pragma once

#include "core/foundation/Error.h"
#include "core/foundation/ErrorClass.h"
#include "core/http/TransportError.h"
#include "core/settings/ModelProvider.h"

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace velmora {

// The one error of the language-model clients: an HTTP error answer, a
// request that did not complete (or formed no URL), an answer that did not
// decode, an answer that cannot be used, or a request body that could not be
// written. Its class tells the caller whether to retry later, give up, or
// pause the provider.
class ModelError : public Error {
public:
  using Class = ErrorClass;

  enum class Kind { api, network, parse, answer, unencodable };

  enum class AnswerProblem { truncated, refused, empty, failed, invalid, tooLong };
  static constexpr std::array<AnswerProblem, 6> allAnswerProblems{
      AnswerProblem::truncated, AnswerProblem::refused, AnswerProblem::empty,
      AnswerProblem::failed,    AnswerProblem::invalid, AnswerProblem::tooLong};
  // "truncated", "refused", "empty_answer", "response_failed", "invalid_answer", "too_long".
  static std::string_view rawValue(AnswerProblem problem);
  static Class classOf(AnswerProblem problem);

  using Classified = ErrorClassification;

  static constexpr std::string_view creditBalanceCode = "credit_balance";
  static const std::set<std::string, std::less<>> contextOverflowCodes;
  // The code of a request body that could not be written.
  static constexpr std::string_view unencodableCode = "invalid_request";

  static ModelError api(ModelProvider provider, int status, Class errorClass, std::optional<std::string> code,
                        std::optional<std::string> requestID);
  static ModelError network(ModelProvider provider, std::string message, TransportError::Kind kind);
  static ModelError parse(ModelProvider provider, std::string what, std::string message,
                          std::optional<std::string> requestID);
  static ModelError answer(ModelProvider provider, AnswerProblem problem,
                           std::optional<std::string> requestID);
  // The provider's API base with the request path forms no URL: a network
  // error of kind other, so that a corrected setting lets the work go on.
  static ModelError invalidBaseURL(ModelProvider provider);
  // The request body could not be written; nothing was sent. Sending the
  // same request again cannot help.
  static ModelError unencodable(ModelProvider provider, std::string message);
  static ModelError fromTransport(const TransportError& error, ModelProvider provider);
  static ModelError fromResponse(ModelProvider provider, int status, std::string_view body,
                                 std::optional<std::string> headerRequestID);

  static Classified classify(ModelProvider provider, int status, std::string_view body);
  static Class classOf(int status);

  Kind kind() const { return kind_; }
  ModelProvider provider() const { return provider_; }
  Class errorClass() const;
  std::optional<int> status() const;
  std::optional<std::string> requestID() const;
  std::string code() const;
  // Nothing listens at the address.
  bool isConnectionFailure() const;
  // The connection failed and says nothing about the request itself.
  bool isTransportFailure() const;

  // The payloads; each is meaningful for the kinds named.
  const std::optional<std::string>& apiCode() const { return code_; }   // api
  const std::string& message() const { return message_; }               // network, parse, unencodable
  const std::string& subject() const { return what_; }                  // parse: the answer kind
  TransportError::Kind transportKind() const { return transportKind_; } // network
  AnswerProblem problem() const { return problem_; }                    // answer

  bool operator==(const ModelError& other) const;

private:
  ModelError(Kind kind, ModelProvider provider, std::string description);

  Kind kind_;
  ModelProvider provider_;
  int status_ = 0;
  Class class_ = Class::transient;
  std::optional<std::string> code_;
  std::optional<std::string> requestID_;
  std::string message_;
  std::string what_;
  TransportError::Kind transportKind_ = TransportError::Kind::other;
  AnswerProblem problem_ = AnswerProblem::failed;
};

} // namespace velmora

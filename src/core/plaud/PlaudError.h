#pragma once

#include "core/foundation/Error.h"
#include "core/foundation/Outcome.h"

#include <optional>
#include <string>

namespace velmora {

// The error of the Plaud client and the login, with the run outcome it stands for.
class PlaudError : public Error {
public:
  enum class Kind {
    unauthorized,
    notFound,
    status,
    network,
    parse,
    refusedLink,
    integrity,
    login,
    io,
    notAuthenticated,
    linkExpired,
  };

  static PlaudError unauthorized(std::optional<std::string> requestID);
  static PlaudError notFound(std::optional<std::string> requestID);
  static PlaudError status(int status, std::optional<std::string> detail,
                           std::optional<std::string> requestID);
  static PlaudError network(std::string message);
  // `subject` names the answer that could not be read ("user", "list", "token", ...).
  static PlaudError parse(std::string subject, std::string message, std::optional<std::string> requestID);
  static PlaudError refusedLink(std::string message);
  static PlaudError integrity(std::string message);
  static PlaudError login(std::string message);
  static PlaudError io(std::string message);
  static PlaudError notAuthenticated();
  static PlaudError linkExpired();

  Kind kind() const { return kind_; }
  // The HTTP status of `status`; 0 otherwise.
  int httpStatus() const { return status_; }
  const std::optional<std::string>& detail() const { return detail_; }
  const std::optional<std::string>& requestID() const { return requestID_; }
  const std::string& subject() const { return subject_; }
  // The message of the variants that carry one; empty otherwise.
  const std::string& message() const { return message_; }

  // The session is over or the access token was refused.
  bool isNotAuthenticated() const;
  // The service could not be reached or is overloaded.
  bool isUnavailable() const;
  std::optional<Outcome> outcome() const override;

  bool operator==(const PlaudError& other) const {
    return kind_ == other.kind_ && status_ == other.status_ && detail_ == other.detail_ &&
           requestID_ == other.requestID_ && subject_ == other.subject_ && message_ == other.message_;
  }

private:
  PlaudError(Kind kind, std::string description) : Error(std::move(description)), kind_(kind) {}
  static PlaudError withMessage(Kind kind, std::string prefix, std::string message);

  Kind kind_;
  int status_ = 0;
  std::optional<std::string> detail_;
  std::optional<std::string> requestID_;
  std::string subject_;
  std::string message_;
};

} // namespace velmora

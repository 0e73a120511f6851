/*
 * Builds every PlaudError and sorts the kinds into run outcomes. Each factory composes the full
 * description for the Error base first and only then moves its arguments into the fields, so
 * callers can read the parts without parsing the text. The predicates look only at the kind and
 * the status, and outcome() rests on them.
 */
#include "core/plaud/PlaudError.h"

namespace velmora {

namespace {

// An absent ID adds nothing, so callers can append the result unconditionally.
std::string requestIDSuffix(const std::optional<std::string>& requestID) {
  return requestID ? " (request id " + *requestID + ")" : "";
}

// 501 says the service will never do this, not that it is down for now.
bool isUnavailableStatus(int status) { return status == 429 || (status > 499 && status != 501); }

} // namespace

PlaudError PlaudError::withMessage(Kind kind, std::string prefix, std::string message) {
  PlaudError error(kind, prefix + message);
  // The description already holds prefix and message, so the message can be moved now. The field
  // keeps the bare text, which is what operator== compares.
  error.message_ = std::move(message);
  return error;
}

PlaudError PlaudError::unauthorized(std::optional<std::string> requestID) {
  PlaudError error(Kind::unauthorized, "access token rejected (HTTP 401)" + requestIDSuffix(requestID));
  error.requestID_ = std::move(requestID);
  return error;
}

PlaudError PlaudError::notFound(std::optional<std::string> requestID) {
  PlaudError error(Kind::notFound, "not found (HTTP 404)" + requestIDSuffix(requestID));
  error.requestID_ = std::move(requestID);
  return error;
}

PlaudError PlaudError::status(int status, std::optional<std::string> detail,
                              std::optional<std::string> requestID) {
  // With status 503, detail "busy" and ID "r1" the text reads "HTTP 503: busy (request id r1)".
  PlaudError error(Kind::status, "HTTP " + std::to_string(status) + (detail ? ": " + *detail : "") +
                                     requestIDSuffix(requestID));
  error.status_ = status;
  error.detail_ = std::move(detail);
  error.requestID_ = std::move(requestID);
  return error;
}

PlaudError PlaudError::network(std::string message) {
  return withMessage(Kind::network, "network error: ", std::move(message));
}

PlaudError PlaudError::parse(std::string subject, std::string message, std::optional<std::string> requestID) {
  PlaudError error(Kind::parse,
                   "unexpected " + subject + " response: " + message + requestIDSuffix(requestID));
  error.subject_ = std::move(subject);
  error.message_ = std::move(message);
  error.requestID_ = std::move(requestID);
  return error;
}

PlaudError PlaudError::refusedLink(std::string message) {
  return withMessage(Kind::refusedLink, "refusing to fetch link: ", std::move(message));
}

PlaudError PlaudError::integrity(std::string message) {
  return withMessage(Kind::integrity, "download integrity check failed: ", std::move(message));
}

PlaudError PlaudError::login(std::string message) {
  return withMessage(Kind::login, "login failed: ", std::move(message));
}

PlaudError PlaudError::io(std::string message) {
  return withMessage(Kind::io, "i/o error: ", std::move(message));
}

PlaudError PlaudError::notAuthenticated() {
  return PlaudError(Kind::notAuthenticated, "not authenticated; log in to Plaud");
}

// The 403 appears only in the text: httpStatus() stays 0 and outcome() is empty for this kind.
PlaudError PlaudError::linkExpired() {
  return PlaudError(Kind::linkExpired, "storage link rejected (HTTP 403); it has probably expired");
}

bool PlaudError::isNotAuthenticated() const {
  return kind_ == Kind::unauthorized || kind_ == Kind::notAuthenticated;
}

bool PlaudError::isUnavailable() const {
  // The kind is tested first because status_ is 0 for all other kinds. Statuses 429, 500 and 503
  // count as unavailable; 404 and 501 do not.
  return kind_ == Kind::network || (kind_ == Kind::status && isUnavailableStatus(status_));
}

// An error has one kind, so at most one of the two tests can hold. The rest, such as parse or
// integrity, yield no outcome.
std::optional<Outcome> PlaudError::outcome() const {
  if (isNotAuthenticated()) return Outcome::notAuthenticated;
  if (isUnavailable()) return Outcome::unavailable;
  return std::nullopt;
}

} // namespace velmora

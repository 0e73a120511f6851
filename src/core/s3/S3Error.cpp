/*
 * Turns the failures of storage requests into S3Error values and sorts them into the classes that
 * callers act on. A refused response goes through fromResponse, which reads the XML error body and
 * lets classOf choose the class once; the class is then stored with the case. The other cases hold
 * no class, and errorClass derives it from their type. The message is built at construction, while
 * the short code is computed on request.
 */
#include "core/s3/S3Error.h"

#include "core/http/RetryPolicy.h"
#include "core/http/TransportError.h"
#include "core/s3/S3Listing.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace velmora {

namespace {

struct CodeClass {
  std::string_view code;
  S3ErrorClass errorClass;
};

// Codes whose meaning is known whatever the status; the match is exact and case-sensitive. A code
// not listed here is classed by its status in classOf.
constexpr CodeClass classesByCode[] = {
    {"InvalidAccessKeyId", S3ErrorClass::key},     {"SignatureDoesNotMatch", S3ErrorClass::key},
    {"AccessDenied", S3ErrorClass::key},           {"NoSuchBucket", S3ErrorClass::noBucket},
    {"PreconditionFailed", S3ErrorClass::changed}, {"ConditionalRequestConflict", S3ErrorClass::changed},
    {"RequestTimeTooSkewed", S3ErrorClass::clock}, {"SlowDown", S3ErrorClass::transient},
    {"InternalError", S3ErrorClass::transient},    {"ServiceUnavailable", S3ErrorClass::transient},
    {"RequestTimeout", S3ErrorClass::transient},
};

// 429 and the 5xx statuses but 501: the answers worth asking again.
bool isServerTrouble(int status) { return RetryPolicy::isRetryable(status); }

std::string requestIDSuffix(const std::optional<std::string>& requestID) {
  return requestID ? fmt::format(" (request id {})", *requestID) : std::string();
}

// Builds the message, leaving out what is unknown: status 503 with code SlowDown and request id A1
// gives "the storage returned HTTP 503 (SlowDown) (request id A1)".
std::string describe(const S3Error::Case& kind) {
  // One overload for each alternative, so a new case in the variant does not compile until it has
  // a text here.
  struct Describe {
    std::string operator()(const S3Error::Api& api) const {
      return fmt::format("the storage returned HTTP {}{}{}", api.status,
                         api.code ? fmt::format(" ({})", *api.code) : std::string(),
                         requestIDSuffix(api.requestID));
    }
    std::string operator()(const S3Error::Network& network) const {
      return "network error talking to the storage: " + network.message;
    }
    std::string operator()(const S3Error::Parse& parse) const {
      return fmt::format("unexpected {} response from the storage{}", parse.what,
                         requestIDSuffix(parse.requestID));
    }
    std::string operator()(const S3Error::Io& io) const { return "i/o error: " + io.message; }
    std::string operator()(const S3Error::InvalidEndpoint&) const {
      return "the storage endpoint is not a valid address";
    }
  };
  return std::visit(Describe{}, kind);
}

} // namespace

// The base is initialised before the member, so describe reads kind before it is moved from.
S3Error::S3Error(Case kind) : Error(describe(kind)), kind_(std::move(kind)) {}

S3Error::S3Error(const TransportError& error) : S3Error(Network{error.message(), error.isTimeout()}) {}

S3Error S3Error::parse(std::string what, std::optional<std::string> requestID) {
  return S3Error(Parse{std::move(what), std::move(requestID)});
}

S3Error S3Error::io(std::string message) { return S3Error(Io{std::move(message)}); }

S3Error S3Error::invalidEndpoint() { return S3Error(InvalidEndpoint{}); }

S3Error S3Error::fromResponse(int status, std::string_view body, std::optional<std::string> headerRequestID) {
  // A body that is no S3 error document counts as one with no code and no request id, which leaves
  // the status to decide.
  const auto errorBody = S3Listing::errorBody(body).value_or(S3Listing::ErrorBody{});
  return S3Error(Api{status, classOf(status, errorBody.code), errorBody.code,
                     errorBody.requestID ? errorBody.requestID : std::move(headerRequestID)});
}

// A known code wins over the status: 400 with RequestTimeout is transient. The checks for 401, 403
// and 412 apply only when there is no code, as in the reply to a HEAD request, which has no body.
// So 403 with an unlisted code is rejected, while a bare 403 is key.
S3Error::Class S3Error::classOf(int status, const std::optional<std::string>& code) {
  if (code) {
    const auto found = std::ranges::find(classesByCode, *code, &CodeClass::code);
    if (found != std::end(classesByCode)) return found->errorClass;
    return isServerTrouble(status) ? Class::transient : Class::rejected;
  }
  if (status == 401 || status == 403) return Class::key;
  if (status == 412) return Class::changed;
  return isServerTrouble(status) ? Class::transient : Class::rejected;
}

S3Error::Class S3Error::errorClass() const {
  if (const auto* api = std::get_if<Api>(&kind_)) return api->errorClass;
  // Network, Parse and Io are all transient. A new alternative would fall in with them without a
  // compile error.
  return std::holds_alternative<InvalidEndpoint>(kind_) ? Class::rejected : Class::transient;
}

// True for any 501, and for a 400 only with one of the codes below. A 400 without a code does not
// count, as an empty optional equals none of them.
bool S3Error::refusesCondition() const {
  const auto* api = std::get_if<Api>(&kind_);
  if (!api) return false;
  if (api->status == 501) return true;
  return api->status == 400 &&
         (api->code == "NotImplemented" || api->code == "InvalidArgument" || api->code == "InvalidRequest");
}

std::string S3Error::code() const {
  struct Code {
    std::string operator()(const Api& api) const {
      // Without an S3 code the status stands in, as in "http_503".
      return api.code.value_or(fmt::format("http_{}", api.status));
    }
    std::string operator()(const Network& network) const {
      return network.timeout ? "timeout" : "network_error";
    }
    std::string operator()(const Parse&) const { return "unexpected_response"; }
    std::string operator()(const Io&) const { return "local_io_error"; }
    std::string operator()(const InvalidEndpoint&) const { return "invalid_endpoint"; }
  };
  return std::visit(Code{}, kind_);
}

std::optional<int> S3Error::status() const {
  if (const auto* api = std::get_if<Api>(&kind_)) return api->status;
  return std::nullopt;
}

std::optional<std::string> S3Error::requestID() const {
  if (const auto* api = std::get_if<Api>(&kind_)) return api->requestID;
  // Besides Api, only an unreadable answer can carry a request id.
  if (const auto* parse = std::get_if<Parse>(&kind_)) return parse->requestID;
  return std::nullopt;
}

} // namespace velmora

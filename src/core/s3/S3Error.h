#pragma once

#include "core/foundation/Error.h"
#include "core/s3/S3ErrorClass.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace velmora {

class TransportError;

// Every failure of the S3 client: what the storage answered, or what went
// wrong on the way, sorted into the class on which the storage code decides.
class S3Error : public Error {
public:
  using Class = S3ErrorClass;

  // The storage answered with a status the operation does not accept.
  struct Api {
    int status = 0;
    Class errorClass = Class::rejected;
    std::optional<std::string> code = std::nullopt;
    std::optional<std::string> requestID = std::nullopt;
    bool operator==(const Api&) const = default;
  };
  // No answer could be had.
  struct Network {
    std::string message;
    bool timeout = false;
    bool operator==(const Network&) const = default;
  };
  // An answer could not be read; `what` names which.
  struct Parse {
    std::string what;
    std::optional<std::string> requestID = std::nullopt;
    bool operator==(const Parse&) const = default;
  };
  // A local file operation failed.
  struct Io {
    std::string message;
    bool operator==(const Io&) const = default;
  };
  // The endpoint, bucket or key gives no URL with a host.
  struct InvalidEndpoint {
    bool operator==(const InvalidEndpoint&) const = default;
  };
  using Case = std::variant<Api, Network, Parse, Io, InvalidEndpoint>;

  explicit S3Error(Case kind);
  // `network`, timed out exactly when the transport's failure did.
  explicit S3Error(const TransportError& error);

  static S3Error parse(std::string what, std::optional<std::string> requestID);
  static S3Error io(std::string message);
  static S3Error invalidEndpoint();

  // The `api` error of a response whose status was not accepted: the code
  // and request id of an S3 error body, the request id of the header when
  // the body names none.
  static S3Error fromResponse(int status, std::string_view body, std::optional<std::string> headerRequestID);
  static Class classOf(int status, const std::optional<std::string>& code);

  const Case& kind() const { return kind_; }
  Class errorClass() const;
  // The storage does not support the conditional request that was sent.
  bool refusesCondition() const;
  // The short machine code: the S3 code, "http_" and the status, or one of
  // "timeout", "network_error", "unexpected_response", "local_io_error",
  // "invalid_endpoint".
  std::string code() const;
  std::optional<int> status() const;
  std::optional<std::string> requestID() const;

  bool operator==(const S3Error& other) const { return kind_ == other.kind_; }

private:
  Case kind_;
};

} // namespace velmora

#pragma once

#include "core/foundation/DecodingError.h"
#include "core/foundation/JsonValue.h"
#include "core/foundation/SerdeJSON.h"
#include "core/http/FormField.h"
#include "core/http/HTTPBody.h"
#include "core/http/HTTPHeaders.h"
#include "core/http/HTTPResponse.h"
#include "core/http/RetryPolicy.h"
#include "core/http/Sleeper.h"
#include "core/http/Transport.h"
#include "core/models/GenerateResult.h"
#include "core/models/ModelError.h"
#include "core/settings/ModelProvider.h"

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The request layer of the language-model clients: joins the API base and a
// path, adds the standard headers, sends through the transport with the
// retry policy, and turns every failure into a ModelError that names the
// provider. An immutable value; the transport is shared and must accept
// concurrent sends.
class ModelHTTP {
public:
  // `base` is used as given: the factory removes trailing slashes.
  ModelHTTP(ModelProvider provider, std::string base, std::shared_ptr<Transport> transport, RetryPolicy retry,
            Sleeper sleeper);

  ModelProvider provider() const { return provider_; }
  const std::string& base() const { return base_; }
  const std::shared_ptr<Transport>& transport() const { return transport_; }
  const RetryPolicy& retry() const { return retry_; }

  // Sends `method` to base + `path` with the query items in order, the
  // caller's headers followed by "Accept: application/json" and the
  // User-Agent, and the body; returns the last answer whatever its status.
  // A base and path that form no http(s) URL, and every network failure,
  // fail as ModelError network; cancellation passes unchanged.
  HTTPResponse response(std::string_view method, std::string_view path, const std::vector<FormField>& query,
                        HTTPHeaders headers, HTTPBody body, std::chrono::nanoseconds timeout,
                        std::stop_token stop = {}) const;

  // As response(), for a client's call: an answer outside 2xx fails with
  // the error its status and body classify to.
  HTTPResponse call(std::string_view method, std::string_view path, const std::vector<FormField>& query,
                    HTTPHeaders headers, HTTPBody body, std::chrono::nanoseconds timeout,
                    std::stop_token stop = {}) const;

  // The body read as T; fails with ModelError parse naming the answer kind
  // `what` ("models", "message", "response" or "completion").
  template <typename T>
  T decode(std::string_view body, std::string_view what, const std::optional<std::string>& requestID) const {
    try {
      return SerdeJSON::decode<T>(body);
    } catch (...) {
      throw ModelError::parse(provider_, std::string(what), describeDecodingError(std::current_exception()),
                              requestID);
    }
  }

  // The answer text, unchanged; fails with the problem empty when nothing
  // but white space is left.
  GenerateResult answer(std::string text, std::optional<std::string> requestID) const;

  // A JSON request body: compact, keys sorted, every "/" escaped. A value
  // that cannot be written fails here as ModelError unencodable, so that
  // nothing is sent.
  HTTPBody jsonBody(const JsonValue& object) const;

private:
  std::string url(std::string_view path, const std::vector<FormField>& query) const;

  ModelProvider provider_;
  std::string base_;
  std::shared_ptr<Transport> transport_;
  RetryPolicy retry_;
  Sleeper sleeper_;
};

} // namespace velmora

/*
 * Carries a client's request to the transport and back, turning failures on the way into
 * ModelError. response() checks the address, completes the headers and sends under the retry
 * policy; call() adds the rule that only a successful status comes back. Clients encode the body
 * with jsonBody() beforehand and pass the text they extracted to answer() at the end. The object
 * changes none of its own fields after construction.
 */
#include "core/models/ModelHTTP.h"

#include "core/foundation/AsciiCase.h"
#include "core/foundation/JsonWriter.h"
#include "core/foundation/Unicode.h"
#include "core/foundation/Url.h"
#include "core/http/HTTP.h"
#include "core/http/TransportError.h"

namespace velmora {

ModelHTTP::ModelHTTP(ModelProvider provider, std::string base, std::shared_ptr<Transport> transport,
                     RetryPolicy retry, Sleeper sleeper)
    : provider_(provider), base_(std::move(base)), transport_(std::move(transport)), retry_(retry),
      sleeper_(std::move(sleeper)) {}

// Only an absolute http or https address with a host can be sent; a base
// that carries a query or a fragment would swallow the path.
std::string ModelHTTP::url(std::string_view path, const std::vector<FormField>& query) const {
  const auto address = base_ + std::string(path);
  const auto parsed = Url::parse(address);
  const auto scheme = parsed && parsed->scheme() ? asciiLowercased(*parsed->scheme()) : "";
  // The order matters: when parsing failed the scheme is empty, so the first test ends the check
  // before parsed is dereferenced.
  if ((scheme != "http" && scheme != "https") || !parsed->host() || parsed->host()->empty() ||
      parsed->query() || parsed->fragment())
    throw ModelError::invalidBaseURL(provider_);
  // The query is appended only after the check, which would otherwise reject the request's own "?"
  // along with one in the base.
  return query.empty() ? address : address + "?" + FormField::urlEncoded(query);
}

HTTPResponse ModelHTTP::response(std::string_view method, std::string_view path,
                                 const std::vector<FormField>& query, HTTPHeaders headers, HTTPBody body,
                                 std::chrono::nanoseconds timeout, std::stop_token stop) const {
  HTTPRequest request;
  request.method = std::string(method);
  // Throws for a bad address before anything is sent, so no retry is spent on it.
  request.url = url(path, query);
  headers.set("Accept", "application/json");
  headers.set("User-Agent", HTTP::userAgent);
  request.headers = std::move(headers);
  request.body = std::move(body);
  request.timeout = timeout;
  try {
    // The request is captured by reference and not moved from, so a retry can send it again. Only
    // TransportError is translated; other exceptions, such as a cancellation, pass through
    // unchanged.
    return retry_.send(sleeper_, stop, [&] { return transport_->send(request, stop); });
  } catch (const TransportError& error) {
    throw ModelError::fromTransport(error, provider_);
  }
}

HTTPResponse ModelHTTP::call(std::string_view method, std::string_view path,
                             const std::vector<FormField>& query, HTTPHeaders headers, HTTPBody body,
                             std::chrono::nanoseconds timeout, std::stop_token stop) const {
  auto answer = response(method, path, query, std::move(headers), std::move(body), timeout, std::move(stop));
  // Looks at the answer left after the retries; its body and header id go into the error.
  if (!answer.isSuccess())
    throw ModelError::fromResponse(provider_, answer.status, answer.body, answer.requestID());
  return answer;
}

GenerateResult ModelHTTP::answer(std::string text, std::optional<std::string> requestID) const {
  // Trimming serves only this test: " \n" fails as empty, while " Hi " is returned with its
  // spaces.
  if (Unicode::trimmingWhitespace(text).empty())
    throw ModelError::answer(provider_, ModelError::AnswerProblem::empty, std::move(requestID));
  return GenerateResult{std::move(text), std::move(requestID)};
}

HTTPBody ModelHTTP::jsonBody(const JsonValue& object) const {
  try {
    return HTTPBody::data(JsonWriter::requestBody(object), "application/json");
  } catch (const JsonWriter::WriteError& error) {
    // Raised while the body is being built, so the caller fails before any request goes out.
    throw ModelError::unencodable(provider_, error.description());
  }
}

} // namespace velmora

/*
 * Makes one GET for the manifest and turns each way it can fail into an UpdateCheckError.
 * Transport failures are translated first, then the HTTP status is judged, and only a successful
 * answer is parsed.
 */
#include "core/update/UpdateClient.h"

#include "core/http/HTTP.h"
#include "core/settings/SettingsValidation.h"
#include "core/update/UpdateCheckError.h"

#include <stop_token>

namespace velmora {

UpdateClient::UpdateClient(std::shared_ptr<Transport> transport, Url base)
    : transport_(std::move(transport)), base_(std::move(base)) {}

std::optional<Url> UpdateClient::serverBase(std::string_view updateBase) {
  if (!isHTTPURL(updateBase)) return std::nullopt;
  return Url::parse(updateBase);
}

// The query and fragment are cut off the end and put back after the file name: "/app?x=1" becomes
// "/app/latest.json?x=1".
std::string UpdateClient::manifestURL(const Url& base) {
  std::string tail;
  if (base.query()) tail += "?" + *base.query();
  if (base.fragment()) tail += "#" + *base.fragment();
  auto address = base.text();
  address.resize(address.size() - tail.size());
  if (!base.path().ends_with('/')) address += '/';
  return address + "latest.json" + tail;
}

UpdateManifest UpdateClient::latest() const {
  const HTTPRequest request{
      .method = "GET",
      .url = manifestURL(base_),
      .headers = {{"User-Agent", HTTP::userAgent}},
      .body = HTTPBody::none(),
  };
  HTTPResponse response;
  try {
    // A default stop token can never be triggered, so the caller cannot cancel the request.
    response = transport_->send(request, std::stop_token());
  } catch (const TransportError& error) {
    throw UpdateCheckError::transport(error.kind());
  } catch (const std::exception&) {
    throw UpdateCheckError::transport(TransportError::Kind::other);
  }
  if (!response.isSuccess()) throw UpdateCheckError::status(response.status);
  // Parsed outside the try block, so that a refused manifest keeps its own kind instead of
  // counting as a transport failure.
  return UpdateManifest::parse(response.body, base_);
}

} // namespace velmora

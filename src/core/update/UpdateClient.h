#pragma once

#include "core/foundation/Url.h"
#include "core/http/Transport.h"
#include "core/update/UpdateManifest.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// Asks the update server for "latest.json" under its base address, once.
class UpdateClient {
public:
  UpdateClient(std::shared_ptr<Transport> transport, Url base);

  // The manifest that passed every check; throws UpdateCheckError and no
  // other error. Nothing is retried: the caller's schedule tries again.
  UpdateManifest latest() const;

  // The update server's address from the configured update base; none when
  // there is no update server (an empty base, the build's default) or the
  // text is not an http or https URL with a host. Without one the
  // application makes no update coordinator, so nothing is ever asked.
  static std::optional<Url> serverBase(std::string_view updateBase);

  // The base with "latest.json" appended to its path, one "/" between them.
  static std::string manifestURL(const Url& base);

private:
  std::shared_ptr<Transport> transport_;
  Url base_;
};

} // namespace velmora

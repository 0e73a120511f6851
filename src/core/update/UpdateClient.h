#pragma once

#include "core/foundation/Url.h"
#include "core/http/Transport.h"
#include "core/update/UpdateManifest.h"

#include <memory>
#include <string>

namespace velmora {

// Asks the update server for "latest.json" under its base address, once.
class UpdateClient {
public:
  UpdateClient(std::shared_ptr<Transport> transport, Url base);

  // The manifest that passed every check; throws UpdateCheckError and no
  // other error. Nothing is retried: the caller's schedule tries again.
  UpdateManifest latest() const;

  // The base with "latest.json" appended to its path, one "/" between them.
  static std::string manifestURL(const Url& base);

private:
  std::shared_ptr<Transport> transport_;
  Url base_;
};

} // namespace velmora

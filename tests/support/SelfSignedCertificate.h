#pragma once

#include "support/TempDir.h"

#include <filesystem>

namespace velmora::test {

// A fresh RSA key and a self-signed certificate for 127.0.0.1, as PEM files
// in a folder of their own, removed when this goes. A client that trusts
// `certificate()` accepts a TLS server that presents it.
class SelfSignedCertificate {
public:
  SelfSignedCertificate();

  std::filesystem::path certificate() const { return dir_ / "certificate.pem"; }
  std::filesystem::path key() const { return dir_ / "key.pem"; }

private:
  TempDir dir_;
};

} // namespace velmora::test

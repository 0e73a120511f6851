/*
 * Generates an RSA key and a certificate signed with that same key through OpenSSL, then writes
 * both as PEM files. The constructor signs after all fields and extensions are set, because the
 * signature covers them. A failed check() throws, and the unique_ptr holders free the OpenSSL
 * objects on that path too.
 */
#include "support/SelfSignedCertificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace velmora::test {

namespace {

void check(bool ok, const char* step) {
  if (!ok) throw std::runtime_error(std::string("making a test certificate failed: ") + step);
}

// The certificate is given as both issuer and subject of the context. X509_add_ext stores a copy,
// so the extension made here is still freed here.
void addExtension(X509* certificate, int id, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
  const std::unique_ptr<X509_EXTENSION, decltype(&X509_EXTENSION_free)> extension(
      X509V3_EXT_conf_nid(nullptr, &context, id, value), &X509_EXTENSION_free);
  check(extension && X509_add_ext(certificate, extension.get(), -1) == 1, "extension");
}

template <typename Write> void writePEM(const std::filesystem::path& path, Write write) {
  const std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "w"), &std::fclose);
  // The && keeps `write` from being called with a null file when opening failed.
  check(file && write(file.get()) == 1, "PEM file");
}

} // namespace

SelfSignedCertificate::SelfSignedCertificate() {
  const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(2048), &EVP_PKEY_free);
  const std::unique_ptr<X509, decltype(&X509_free)> certificate(X509_new(), &X509_free);
  check(key && certificate, "key");
  // Versions count from zero: 2 means X.509 v3, which extensions require.
  X509_set_version(certificate.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
  // Valid from an hour ago until a day from now, so a clock slightly behind still accepts it.
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 24 * 3600);
  X509_NAME* name = X509_get_subject_name(certificate.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                             -1, -1, 0);
  // Issuer and subject must be the same name for a self-signed certificate.
  X509_set_issuer_name(certificate.get(), name);
  X509_set_pubkey(certificate.get(), key.get());
  addExtension(certificate.get(), NID_basic_constraints, "critical,CA:TRUE");
  // Clients that connect by IP address look for it in this extension.
  addExtension(certificate.get(), NID_subject_alt_name, "IP:127.0.0.1");
  check(X509_sign(certificate.get(), key.get(), EVP_sha256()) > 0, "signature");
  writePEM(this->certificate(), [&](FILE* file) { return PEM_write_X509(file, certificate.get()); });
  writePEM(this->key(), [&](FILE* file) {
    // No cipher is given, so the key is written unencrypted and loads without a passphrase.
    return PEM_write_PrivateKey(file, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  });
}

} // namespace velmora::test

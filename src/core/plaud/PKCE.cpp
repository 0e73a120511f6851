/*
 * Makes the fresh values of one login: random bytes become the verifier and the state, and the
 * challenge is hashed from the verifier's Base64 text, not from its raw bytes.
 */
#include "core/plaud/PKCE.h"

#include "core/foundation/Error.h"
#include "core/plaud/Base64.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

namespace velmora {

namespace {

std::string randomBytes(std::size_t count) {
  std::string bytes(count, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1)
    throw Error("the system's random source failed");
  return bytes;
}

} // namespace

// Hashes this->verifier because the parameter of that name has already been moved from; the member
// must stay declared before challenge.
PKCE::PKCE(std::string verifier, std::string state)
    : verifier(std::move(verifier)), challenge(challengeFor(this->verifier)), state(std::move(state)) {}

PKCE PKCE::generate() {
  auto verifier = base64URLEncode(randomBytes(32));
  auto state = base64URLEncode(randomBytes(16));
  return PKCE(std::move(verifier), std::move(state));
}

std::string PKCE::challengeFor(const std::string& verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  return base64URLEncode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

} // namespace velmora

/*
 * Answers the questions of the diagnostics by real calls and real sockets. DiagnosticsProbes::live
 * packs a copy of the settings, the transports, the speech engine and the clock into one shared
 * Services, and the callbacks it returns hand that to the probe functions. A service probe does
 * its work inside a try block and turns the outcome or the exception into a result value, so that
 * a failure reaches the caller as an answer. The port check stands apart: it needs no Services and
 * tries to listen on the loopback addresses itself.
 */
#include "core/status/DiagnosticsProbes.h"

#include "core/bucket/BucketAccess.h"
#include "core/foundation/FileDescriptor.h"
#include "core/http/RetryPolicy.h"
#include "core/http/Sleeper.h"
#include "core/models/ModelClients.h"
#include "core/models/ModelError.h"
#include "core/plaud/PlaudClient.h"
#include "core/plaud/PlaudError.h"
#include "core/speech/ElevenLabsClient.h"
#include "core/speech/ScribeClient.h"
#include "core/speech/ScribeError.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <utility>

namespace velmora {

namespace {

// Binds a socket to the address and has it listen, then closes it: 0 when
// that worked, else the failed step's error number.
int listenBriefly(int family, const sockaddr* address, socklen_t length) {
  // The descriptor closes when the function returns. Each return reads errno before that, so
  // closing cannot overwrite the error number.
  const FileDescriptor socket(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.isOpen()) return errno;
  // Without SO_REUSEADDR, connections of an earlier server still in TIME_WAIT would make a port
  // look taken that a new server can use.
  const int yes = 1;
  ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  // ::1 alone, so that the answer does not depend on who holds 127.0.0.1.
  if (family == AF_INET6) ::setsockopt(socket.get(), IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
  if (::bind(socket.get(), address, length) != 0) return errno;
  // A successful bind is not enough: with SO_REUSEADDR, Linux lets two sockets bind one port as
  // long as neither listens.
  if (::listen(socket.get(), 1) != 0) return errno;
  return 0;
}

// The transports and clock every live probe works with.
struct Services {
  // A copy, so the probes do not depend on the caller's Config staying alive or unchanged.
  Config config;
  std::shared_ptr<Transport> api;
  std::shared_ptr<Transport> elevenLabs;
  std::shared_ptr<Transport> models;
  std::shared_ptr<SpeechEngine> speech;
  std::shared_ptr<Transport> bucket;
  WallClock clock;
};

PlaudProbeResult probePlaud(const Services& services, const TokenSet& tokens) {
  // Without refreshing, the probe never writes the token file: an old
  // access token is simply refused.
  const PlaudClient::Options options{std::chrono::milliseconds(services.config.requestDelayMs()),
                                     RetryPolicy::standard,
                                     Sleeper::task(),
                                     LinkPolicy::strict,
                                     false,
                                     services.clock};
  try {
    // The user that comes back is dropped; returning without an exception is the whole proof.
    PlaudClient::make(services.config, tokens, services.api, services.api, options)->currentUser();
    return PlaudProbeResult::reachable;
  } catch (const PlaudError& error) {
    return error.isNotAuthenticated() ? PlaudProbeResult::notAuthenticated : PlaudProbeResult::failed;
  } catch (...) {
    return PlaudProbeResult::failed;
  }
}

// Used both for the balance and, wrapped in an ElevenLabsClient, for the key and model list
// questions, so all of them share one transport and one retry policy.
ScribeClient scribeClient(const Services& services, const APIKey& key) {
  return ScribeClient(services.config.modelAPIBase(ModelProvider::elevenlabs), key, services.elevenLabs,
                      ScribeClient::retryPolicy, Sleeper::task(), ScribeClient::defaultUploadTimeout);
}

ElevenLabsProbeResult probeElevenLabs(const Services& services, const APIKey& key) {
  try {
    const auto balance = scribeClient(services, key).balance(services.clock.now());
    // A call that succeeds but yields no balance counts as a failure, not as an accepted key.
    return balance ? ElevenLabsProbeResult::of(*balance) : ElevenLabsProbeResult::failed();
  } catch (const ScribeError& error) {
    // Both conditions are needed to blame the key: a network error or another kind of API error
    // says nothing about it and ends as failed.
    if (error.kind() == ScribeError::Kind::api && error.errorClass() == ErrorClass::key)
      return ElevenLabsProbeResult::keyRejected();
    return ElevenLabsProbeResult::failed();
  } catch (...) {
    return ElevenLabsProbeResult::failed();
  }
}

// None for a provider that needs a key and has none.
std::shared_ptr<ProviderClient> providerClient(const Services& services, ModelProvider provider,
                                               const std::optional<APIKey>& key) {
  if (provider != ModelProvider::elevenlabs)
    return ModelClients::live(provider, services.config, key, services.models);
  if (!key) return nullptr;
  return std::make_shared<ElevenLabsClient>(scribeClient(services, *key), services.clock);
}

ModelKeyProbeResult probeModelKey(const Services& services, ModelProvider provider, const APIKey& key) {
  try {
    const auto client = providerClient(services, provider, key);
    // With no client there is nothing to ask; without this test the next line would go through a
    // null pointer.
    if (!client) return ModelKeyProbeResult::failed;
    client->checkKey();
    return ModelKeyProbeResult::accepted;
  } catch (const ModelError& error) {
    if (error.kind() == ModelError::Kind::api && error.errorClass() == ErrorClass::key)
      return ModelKeyProbeResult::keyRejected;
    return ModelKeyProbeResult::failed;
  } catch (...) {
    return ModelKeyProbeResult::failed;
  }
}

ModelListProbeResult probeModelList(const Services& services, ModelProvider provider,
                                    ModelCapability capability, const std::optional<APIKey>& key) {
  try {
    const auto client = providerClient(services, provider, key);
    if (!client) return ModelListProbeResult::failed();
    return ModelListProbeResult::loaded(client->listModels(capability));
  } catch (const ModelError& error) {
    // All three must hold. A hosted provider that cannot be connected to is a plain failure, and
    // so is a local server that fails in another way, for instance with an API error.
    const bool nothingListens = provider == ModelProvider::local &&
                                error.kind() == ModelError::Kind::network &&
                                error.transportKind() == TransportError::Kind::cannotConnect;
    return nothingListens ? ModelListProbeResult::notRunning() : ModelListProbeResult::failed();
  } catch (...) {
    return ModelListProbeResult::failed();
  }
}

bool probeSpeechEngine(const Services& services, const std::string& modelID) {
  if (!services.speech) return false;
  try {
    // Loading the model is the test itself: returning without an exception means that it loads.
    services.speech->prepare(modelID);
    return true;
  } catch (...) {
    return false;
  }
}

BucketCheck probeStorage(const Services& services, const S3Credentials& credentials) {
  try {
    const auto client = BucketAccess::client(services.config, credentials, services.bucket, services.clock);
    return BucketAccess::check(client, BucketLayout(services.config.storage().prefix),
                               services.config.paths.storageTemporary(), services.clock.now());
  } catch (...) {
    // The exception itself goes into the result, where the other probes reduce theirs to a fixed
    // value.
    return BucketCheck(std::current_exception());
  }
}

} // namespace

bool Diagnostics::portIsFree(std::uint16_t port) {
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_port = htons(port);
  v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // IPv4 loopback must work outright; any error here, whatever its number, makes the port count as
  // not free.
  if (listenBriefly(AF_INET, reinterpret_cast<const sockaddr*>(&v4), sizeof v4) != 0) return false;

  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  v6.sin6_port = htons(port);
  v6.sin6_addr = in6addr_loopback;
  const int code = listenBriefly(AF_INET6, reinterpret_cast<const sockaddr*>(&v6), sizeof v6);
  // A machine without IPv6 on its loopback has no ::1 that anyone could hold.
  return code == 0 || code == EAFNOSUPPORT || code == EADDRNOTAVAIL;
}

DiagnosticsProbes DiagnosticsProbes::live(const Config& config, std::shared_ptr<Transport> api,
                                          std::shared_ptr<Transport> elevenLabs,
                                          std::shared_ptr<Transport> models,
                                          std::shared_ptr<SpeechEngine> speech,
                                          std::shared_ptr<Transport> bucket, WallClock clock) {
  // One const object owned jointly by the callbacks. Each captures the pointer by value, so the
  // services live as long as the last copy of a callback, well past this call.
  const auto services = std::make_shared<const Services>(
      Services{config, std::move(api), std::move(elevenLabs), std::move(models), std::move(speech),
               std::move(bucket), std::move(clock)});
  return DiagnosticsProbes{
      .plaud = [services](const TokenSet& tokens) { return probePlaud(*services, tokens); },
      .elevenLabs = [services](const APIKey& key) { return probeElevenLabs(*services, key); },
      .portFree = Diagnostics::portIsFree,
      .modelKey = [services](ModelProvider provider,
                             const APIKey& key) { return probeModelKey(*services, provider, key); },
      .modelList =
          [services](ModelProvider provider, ModelCapability capability, const std::optional<APIKey>& key) {
            return probeModelList(*services, provider, capability, key);
          },
      .speechEngine =
          [services](const std::string& modelID) { return probeSpeechEngine(*services, modelID); },
      .storage =
          [services](const S3Credentials& credentials) { return probeStorage(*services, credentials); },
  };
}

} // namespace velmora

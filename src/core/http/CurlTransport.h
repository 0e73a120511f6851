#pragma once

#include "core/http/Transport.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>

namespace velmora {

class CurlHandlePool;

struct CurlTransportOptions {
  // The most a `send` keeps of an answer's body; a longer one fails the request.
  std::size_t bodyLimit = 64 << 20;
  // Certificates trusted in place of the system's, for servers of tests.
  std::optional<std::filesystem::path> trustedCertificates = std::nullopt;
};

// The real transport, on libcurl: no cookie engine, no cache, and no content
// decoding unless a request asks for it, so bodies arrive exactly as the
// server sent them. Easy handles are reused from request to request, keeping
// their connections and CA store. Redirects among http and https URLs are
// followed, but never from https to http, and never to another origin for a
// request with a body or with a header that could carry a credential: such a
// redirect comes back as the response it is. Bodies of files and multipart
// forms are streamed from disk; downloads are written beside their
// destination, from the first byte of a 2xx answer, and renamed over it.
class CurlTransport final : public Transport {
public:
  static constexpr std::chrono::seconds uploadTimeout{2700};
  // What a `send` of the API profile keeps: its answers are small.
  static constexpr std::size_t apiBodyLimit = 8 << 20;

  // `requestTimeout` is the idle limit of a request without its own
  // `timeout`; `resourceTimeout` limits a whole transfer.
  CurlTransport(std::chrono::nanoseconds requestTimeout, std::chrono::nanoseconds resourceTimeout,
                CurlTransportOptions options = {});
  ~CurlTransport() override;

  // Short API calls: 60 s idle, 60 s in all.
  static std::shared_ptr<CurlTransport> api();
  // The storage bucket and long downloads: 60 s idle, 7 days in all.
  static std::shared_ptr<CurlTransport> storage();
  // Transcription uploads and language-model requests: 45 min idle and in all.
  static std::shared_ptr<CurlTransport> upload();

  HTTPResponse send(const HTTPRequest& request, std::stop_token stop) override;
  HTTPResponse download(const HTTPRequest& request, const std::filesystem::path& destination,
                        std::stop_token stop) override;
  HTTPResponse download(const HTTPRequest& request, const std::filesystem::path& destination,
                        const Progress& progress, std::stop_token stop) override;

private:
  std::chrono::nanoseconds idleLimit(const HTTPRequest& request) const;

  std::chrono::nanoseconds requestTimeout_;
  std::chrono::nanoseconds resourceTimeout_;
  CurlTransportOptions options_;
  std::unique_ptr<CurlHandlePool> handles_;
};

} // namespace velmora

#pragma once

#include "core/http/Transport.h"

#include <chrono>
#include <memory>

namespace velmora {

// The real transport, on libcurl: one easy handle per transfer, no cookie
// engine, no cache and no content decoding, so bodies arrive exactly as the
// server sent them. Redirects among http and https URLs are followed.
// Bodies of files and multipart forms are streamed from disk; downloads are
// written beside their destination and renamed over it only on 2xx.
class CurlTransport final : public Transport {
public:
  static constexpr std::chrono::seconds uploadTimeout{2700};

  // `requestTimeout` is the idle limit of a request without its own
  // `timeout`; `resourceTimeout` limits a whole transfer.
  CurlTransport(std::chrono::nanoseconds requestTimeout, std::chrono::nanoseconds resourceTimeout);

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
};

} // namespace velmora

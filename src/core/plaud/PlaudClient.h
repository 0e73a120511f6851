#pragma once

#include "core/foundation/Timestamp.h"
#include "core/http/HTTPRequest.h"
#include "core/http/HTTPResponse.h"
#include "core/http/RetryPolicy.h"
#include "core/http/Sleeper.h"
#include "core/http/Transport.h"
#include "core/plaud/AudioDownload.h"
#include "core/plaud/MonotonicClock.h"
#include "core/plaud/PlaudModels.h"
#include "core/plaud/TokenStore.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace velmora {

struct Config;
struct FormField;

// Whether download links must be https on the cloud storage's domain.
enum class LinkPolicy { strict, allowAny };

// The domain of the object store behind Plaud's pre-signed audio links.
inline constexpr std::string_view cloudStorageDomain = "amazonaws.com";

// One recording's detail with the request ID of the answer that carried it.
struct Detail {
  RecordingDetail detail;
  std::optional<std::string> requestID;
  bool operator==(const Detail&) const = default;
};

// The one client of the Plaud developer API. It spaces its API calls, keeps
// the access token fresh (one refresh at a time, saved before use), retries
// through the shared policy and turns every failure into a PlaudError; a
// triggered stop token throws CancellationError. Several threads may share
// one client. Dropping it waits for a refresh in flight, so no refresh
// outlives the job that holds the client.
class PlaudClient {
public:
  struct Options {
    // The least time between the starts of two spaced calls.
    std::chrono::nanoseconds requestDelay;
    RetryPolicy retry;
    Sleeper sleeper;
    LinkPolicy linkPolicy;
    // Whether old tokens and a rejected access token lead to a refresh.
    bool autoRefresh;
    // The time a refresh after a rejected access token is stamped with.
    WallClock clock;
    // The clock that spaces the calls.
    MonotonicClock monotonic = MonotonicClock::boot();
  };

  static constexpr std::uint32_t pageSize = 100;
  static constexpr std::uint32_t pageLimit = 10'000;

  // `api` carries the API calls and the refresh, `storage` the audio downloads.
  static std::shared_ptr<PlaudClient> make(std::string apiBase, TokenStore store, TokenSet tokens,
                                           std::shared_ptr<Transport> api, std::shared_ptr<Transport> storage,
                                           Options options);
  // The configuration's API base and token file; the request delay is the settings'.
  static std::shared_ptr<PlaudClient> make(const Config& config, TokenSet tokens,
                                           std::shared_ptr<Transport> api, std::shared_ptr<Transport> storage,
                                           Options options);
  ~PlaudClient();
  PlaudClient(const PlaudClient&) = delete;
  PlaudClient& operator=(const PlaudClient&) = delete;

  TokenSet tokens() const;
  const std::string& apiBase() const { return apiBase_; }

  // Refreshes when the tokens need it; true when it refreshed.
  bool ensureFresh(Timestamp now, std::stop_token stop = {});
  // Joins the refresh in flight or starts one. The refresh runs on its own, so
  // a caller that stops waiting does not stop it. Refreshed tokens that the
  // token file cannot take stay in use and are saved as soon as it takes them.
  void refresh(Timestamp now, std::stop_token stop = {});

  PlaudUser currentUser(std::stop_token stop = {});
  ListPage listPage(std::uint32_t page, std::uint32_t size, std::stop_token stop = {});
  // Every recording, in the order received, each ID once.
  std::vector<RecordingSummary> listAll(std::stop_token stop = {});
  Detail detail(const std::string& id, std::stop_token stop = {});
  // Ends the session at the service.
  void revoke(std::stop_token stop = {});

  // Downloads a pre-signed link into `destination` and checks it. The file
  // takes the destination's place only after it passed; on any failure the
  // download is removed and what was at the destination stays.
  AudioDownload downloadAudio(const std::string& link, const std::filesystem::path& destination,
                              std::stop_token stop = {});
  // The link as an address, or PlaudError refusedLink.
  std::string checkLink(const std::string& link) const;
  // Checks a downloaded file against the answer that delivered it. A file
  // that arrived with a content coding, now decoded, must be audio of the
  // kind the link's extension (else the content type) names.
  static AudioDownload verify(const HTTPResponse& response, const std::filesystem::path& file,
                              const std::optional<std::string>& linkExtension = std::nullopt);

private:
  struct Flight;
  PlaudClient(std::string apiBase, TokenStore store, TokenSet tokens, std::shared_ptr<Transport> api,
              std::shared_ptr<Transport> storage, Options options);

  void startRefresh(std::shared_ptr<Flight> flight, Timestamp now);
  void performRefresh(Timestamp now);
  void saveUnsavedTokens();
  void takeRefreshedTokens(const TokenSet& replaced, const TokenSet& refreshed);
  std::string url(const std::string& path, const std::vector<FormField>& query = {}) const;
  HTTPHeaders apiHeaders(const std::string& accessToken) const;
  AudioDownload fetchAndVerify(const HTTPRequest& request, const std::filesystem::path& file,
                               std::stop_token stop);
  void throttle(std::stop_token stop);
  HTTPResponse send(const HTTPRequest& request, Transport& transport, std::stop_token stop);
  HTTPResponse apiGet(const std::string& path, const std::vector<FormField>& query, std::stop_token stop);

  const std::string apiBase_;
  const TokenStore store_;
  const Options options_;
  const std::shared_ptr<Transport> api_;
  const std::shared_ptr<Transport> storage_;

  mutable std::mutex mutex_;
  TokenSet tokens_;
  // In memory only: the token file still holds older tokens.
  bool tokensUnsaved_ = false;
  std::optional<std::chrono::nanoseconds> lastAPICall_;
  std::shared_ptr<Flight> refreshing_;
  std::thread refreshThread_;
  // Stopped when the client goes: a refresh then waits no longer between
  // its attempts, but lets the request on the wire finish.
  std::stop_source lifetime_;
};

// Passes a 2xx answer; any other status throws the matching PlaudError.
void checkStatus(const HTTPResponse& response);
// A short detail from an error body: a "detail" text of at most 80 bytes, or
// the first "msg" of a "detail" list cut to 80 characters.
std::optional<std::string> plaudErrorDetail(std::string_view body);
// The retry loop around one send, or one download into `downloadTo`.
HTTPResponse sendRetrying(const HTTPRequest& request, Transport& transport, const RetryPolicy& retry,
                          const Sleeper& sleeper, const std::optional<std::filesystem::path>& downloadTo,
                          std::stop_token stop);
// 1 to 128 bytes, each an ASCII letter, digit, "_" or "-"; PlaudError parse otherwise.
void validateRecordingID(std::string_view id);

} // namespace velmora

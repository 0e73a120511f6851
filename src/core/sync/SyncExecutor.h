#pragma once

#include "core/archive/Archive.h"
#include "core/archive/LocalRecording.h"
#include "core/foundation/Timestamp.h"
#include "core/plaud/PlaudClient.h"
#include "core/sync/ImportArrivals.h"
#include "core/sync/RecordingOutcome.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace velmora {

// Carries out one download or check of a Plaud pass: reads the recording's
// detail, places or finds its folder, downloads its audio when it is missing,
// damaged or forced, takes over the cloud's metadata and writes the manifest.
// A new recording is assembled in a staging folder and placed only once
// complete, so a failure leaves nothing behind in the archive.
struct SyncExecutor {
  struct Result {
    RecordingOutcome outcome;
    // The recording as it now stands; none for importArrived, and for
    // removedInCloud when the archive holds no folder of it.
    std::optional<LocalRecording> recording;

    bool operator==(const Result&) const = default;
  };

  std::shared_ptr<PlaudClient> client;
  Archive archive;
  // Written into manifests; one instant for the whole pass.
  Timestamp now;
  // None: imports arriving during the pass are not looked for.
  std::optional<ImportArrivals> arrivals;

  // `local` is the archive's copy, none for a new recording. `forceAudio`
  // downloads the audio even when the copy looks intact; `verify` checks the
  // copy's audio against its recorded SHA-256. Fails with SyncExecutionError;
  // a triggered `stop` fails with CancellationError.
  Result syncRecording(const RecordingSummary& remote, const std::optional<LocalRecording>& local,
                       bool forceAudio, bool verify, std::stop_token stop = {}) const;

private:
  Result syncNew(const RecordingSummary& remote, std::stop_token stop) const;
  Result syncCopy(const RecordingSummary& remote, const LocalRecording& copy, bool forceAudio, bool verify,
                  std::stop_token stop) const;
  std::optional<Detail> readDetail(const std::string& id, std::stop_token stop) const;
  bool importArrived(const RecordingSummary& remote) const;
  bool audioNeeded(const LocalRecording& copy, bool forceAudio, bool verify) const;
  AudioEntry downloadAudio(const std::string& id, const std::string& link,
                           const std::filesystem::path& folder, std::stop_token stop) const;
  // Writes the manifest, then drops the audio file it no longer names
  // (`replaced`) and what interrupted attempts left in the folder.
  Result finish(Manifest manifest, const std::filesystem::path& folder, bool changed,
                const std::optional<std::string>& replaced = std::nullopt) const;
};

} // namespace velmora

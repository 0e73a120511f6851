#pragma once

#include "core/archive/Trash.h"
#include "core/audio/AudioDecoder.h"
#include "core/audio/AudioProbe.h"
#include "core/bucket/BucketPass.h"
#include "core/foundation/Timestamp.h"
#include "core/http/Transport.h"
#include "core/plaud/LoginParameters.h"
#include "core/plaud/PlaudClient.h"
#include "core/plaud/UrlOpener.h"
#include "core/settings/Environment.h"
#include "core/speech/SpeechEngine.h"
#include "core/speech/SpeechModelDownloader.h"
#include "core/transcribe/SpeakerNames.h"

#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace velmora {

struct Config;

// What the application gives the coordinator once. The coordinator only
// holds these and hands each job a copy taken when the job enters the slot.
struct JobDependencies {
  // The production re-rendering of the transcripts with the speaker names.
  static void renderSpeakerNames(const Config& config, const std::string& timeZone, std::stop_token cancel) {
    SpeakerNames::apply(config, timeZone, std::move(cancel));
  }

  // The production record of deletions for the storage.
  static void recordStorageDeletions(const Config& config, const std::vector<std::string>& ids,
                                     Timestamp at) {
    BucketPass::recordDeletions(ids, at, config);
  }

  // Requests to the Plaud API.
  std::shared_ptr<Transport> api;
  // Downloads of Plaud audio from the cloud storage.
  std::shared_ptr<Transport> storage;
  WallClock clock;
  // The zone in which folder names and texts are formed.
  std::string timeZone;
  // The options of every Plaud client a job makes.
  PlaudClient::Options clientOptions;
  // Moves folders to the Trash.
  Trash trash;
  // Opens the login address in the browser.
  std::shared_ptr<UrlOpener> openBrowser;
  // The parameters of a browser login.
  std::function<LoginParameters(const Config&)> loginParameters = LoginParameters::fromConfig;
  // Writes the rendered transcripts again when the configured speaker names
  // changed since they were last rendered; throws when it cannot. Absent:
  // a sync renders nothing again.
  std::function<void(const Config&, const std::string& timeZone, std::stop_token cancel)> applySpeakerNames =
      renderSpeakerNames;
  // Downloads of the on-device speech models; absent: a new long-transfer
  // transport for each download.
  std::shared_ptr<Transport> hub;
  // The model hub's base address, without trailing "/".
  std::string hubBase = std::string(SpeechModelDownloader::defaultHub);
  // Requests to the language-model providers; absent: each client gets a
  // transport of its own.
  std::shared_ptr<Transport> models = nullptr;
  // Requests to ElevenLabs; absent: each client gets a transport of its own.
  std::shared_ptr<Transport> scribe = nullptr;
  // Read what imported audio files say of themselves, and decode those that
  // are converted.
  std::shared_ptr<AudioProbe> audioProbe;
  std::shared_ptr<AudioDecoder> audioDecoder;
  // Requests to the storage bucket when a storage key is checked or the
  // diagnostics probe the storage; absent: a new storage transport for each.
  std::shared_ptr<Transport> bucket = nullptr;
  // The speech engine on this machine, made by the application on its models
  // folder; absent: transcription with the on-device engine is unavailable.
  std::shared_ptr<SpeechEngine> localEngine = nullptr;
  // Records deletions for the next storage push, so that it deletes them in
  // the bucket too: the recordings a sync's Plaud download moved to the
  // Trash, and the user's before they are moved (a push takes back those
  // still here). Called only while the settings name a storage place, the
  // copy on or off. Absent: those are not recorded.
  std::function<void(const Config&, const std::vector<std::string>& ids, Timestamp at)> storageDeletions =
      recordStorageDeletions;
  // The environment the configuration was loaded from; its overrides stay
  // in force when new settings are saved.
  Environment environment = processEnvironment();
};

} // namespace velmora

/*
 * Sets up sync tests that talk to a fake Plaud service through real transports and keep their
 * archive in a temporary folder. The constructor gives the service and the token file the same
 * session, which client() later loads from disk. A test describes recordings with
 * cloudRecording(), lists them through the service, and puts earlier local copies in place with
 * placeCopy(). It then reads the outcome back through scanned(), archiveEntries() and
 * requestCount().
 */
#pragma once

#include "core/plaud/PlaudTestSupport.h"

#include "core/archive/Archive.h"
#include "core/archive/Sha256File.h"
#include "core/plaud/PlaudClient.h"
#include "core/plaud/TokenStore.h"
#include "core/settings/Config.h"
#include "support/FakePlaudService.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::test {

// A real transport that runs `beforeDownload` as each download begins: how a
// test lets something happen while a download is under way.
class HookedTransport : public Transport {
public:
  HookedTransport(std::shared_ptr<Transport> inner, std::function<void()> beforeDownload)
      : inner_(std::move(inner)), beforeDownload_(std::move(beforeDownload)) {}

  HTTPResponse send(const HTTPRequest& request, std::stop_token stop) override {
    return inner_->send(request, std::move(stop));
  }
  HTTPResponse download(const HTTPRequest& request, const std::filesystem::path& destination,
                        std::stop_token stop) override {
    // The hook finishes before the request is handed on, so whatever it changes is in place when
    // the transfer starts. It must hold a callable, because calling an empty std::function throws.
    beforeDownload_();
    return inner_->download(request, destination, std::move(stop));
  }

private:
  std::shared_ptr<Transport> inner_;
  std::function<void()> beforeDownload_;
};

// The fake Plaud cloud, a session with it, and a fresh archive and
// application-support folder in a temporary folder.
class CloudFixture : public testing::Test {
protected:
  CloudFixture() {
    config = Config::defaults(home.path(), home / "support");
    config.paths.archive = home / "archive";
    config.apiBase = service.apiBase();
    config.settings.requestDelayMs = 0;
    // The access token expires thirty days after referenceNow, the instant the passes are given as
    // the present, so it is still current during them.
    const auto access = jwtExpiringAt(referenceNow + std::chrono::hours(24 * 30));
    service.startSession(access, "refresh-1");
    TokenStore(config.paths.tokens())
        .save(TokenSet{access, "refresh-1", "bearer", referenceNow.milliseconds()});
  }

  std::shared_ptr<PlaudClient> client(bool autoRefresh = true,
                                      std::shared_ptr<Transport> storage = realTransport()) {
    // Tokens are loaded anew at each call and dereferenced unchecked, so the token file must
    // exist. The storage transport can be swapped alone, leaving the API transport as it is.
    const auto tokens = TokenStore(config.paths.tokens()).load();
    return PlaudClient::make(config, *tokens, realTransport(), std::move(storage), quickOptions(autoRefresh));
  }

  Archive archive() const { return Archive(config.paths.archive, "UTC"); }

  // A cloud recording whose audio is served at a link named "<id>.mp3".
  FakePlaudService::Recording cloudRecording(const std::string& id, Timestamp startAt,
                                             const std::string& audio = "audio bytes") {
    // The audio is registered at once, but the recording is listed only after the test passes it
    // to setRecordings(). Leaving that out is how tests make a recording that is gone from the
    // cloud.
    FakePlaudService::Recording recording;
    recording.id = id;
    recording.startAt = startAt.rfc3339();
    recording.duration = 3'600'000;
    recording.serialNumber = "SN-1";
    recording.presignedURL = service.audioLink(id + ".mp3");
    service.setAudio(id + ".mp3", {audio, {}});
    return recording;
  }

  static RecordingSummary summaryOf(const FakePlaudService::Recording& recording) {
    return RecordingSummary{recording.id, recording.name, *Timestamp::fromPlaudTime(recording.startAt),
                            recording.duration, recording.serialNumber};
  }

  // Places a copy of the cloud recording in the archive, as an earlier sync would have.
  LocalRecording placeCopy(const FakePlaudService::Recording& recording,
                           const std::string& audio = "audio bytes") {
    const auto summary = summaryOf(recording);
    auto manifest = Manifest::forNewRecording(summary.id, summary.name, summary.startAt, summary.duration,
                                              referenceNow - std::chrono::hours(24));
    manifest.serialNumber = summary.serialNumber;
    // The order matters: the folder must exist before the audio is written, and the audio before
    // it is hashed. Size and hash describe the bytes just written, so the copy is whole even when
    // its audio differs from the cloud's.
    const auto folder = archive().ensureFolder(summary.id, summary.startAt, std::nullopt);
    writeFile(folder / "audio.mp3", audio);
    manifest.audio = AudioEntry{"audio.mp3", audio.size(), std::nullopt, sha256File(folder / "audio.mp3")};
    Archive::writeManifest(manifest, folder);
    return LocalRecording{folder, manifest, false};
  }

  std::map<std::string, LocalRecording> scanned() const { return archive().scan().recordings; }

  // Every entry under the archive folder, hidden ones included, relative to it.
  std::vector<std::string> archiveEntries() const {
    std::vector<std::string> entries;
    // The directory iterator throws when its root is missing, so an archive not yet created gives
    // an empty list.
    if (!std::filesystem::exists(config.paths.archive)) return entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(config.paths.archive))
      entries.push_back(std::filesystem::relative(entry.path(), config.paths.archive).string());
    // Directory iteration has no set order; sorting lets tests compare whole lists.
    std::sort(entries.begin(), entries.end());
    return entries;
  }

  std::size_t requestCount(const std::string& path) const { return service.requests("GET", path).size(); }
  static std::string detailPath(const std::string& id) { return "/open/third-party/files/" + id; }
  static std::string audioPath(const std::string& id) { return "/audio/" + id + ".mp3"; }

  FakePlaudService service;
  TempDir home;
  Config config;
};

} // namespace velmora::test

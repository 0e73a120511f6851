#pragma once

#include "core/http/HTTPResponse.h"
#include "core/http/Transport.h"
#include "core/speech/SpeechModelDownload.h"
#include "core/speech/SpeechModelFiles.h"
#include "core/speech/SpeechModelFolder.h"
#include "core/speech/SpeechModelHubListing.h"
#include "core/speech/SpeechModelLayout.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace velmora {

// Brings a model's files from the model hub into the models folder: lists
// each of the model's sources, writes the model's file list, then fetches,
// one file at a time, every listed file that is missing or has another size.
// A file arrives under its name + ".part" and gets its final name only once
// its size, and its SHA-256 where the hub gives one, are right; whatever
// happens, no ".part" file is left behind.
class SpeechModelDownloader {
public:
  static constexpr std::string_view defaultHub = "https://huggingface.co";

  // Called from any thread; may be empty.
  using Progress = std::function<void(const SpeechModelDownload&)>;

  // `hub` is a scheme and host without a trailing "/".
  SpeechModelDownloader(SpeechModelFolder folder, std::shared_ptr<Transport> transport, std::string hub);

  // The state of the model's files afterwards, read anew from disk: ready
  // when every file arrived. Fails with SpeechModelError, or with
  // CancellationError when `stop` is triggered; the file in transfer then
  // leaves nothing behind, every file completed before it stays.
  SpeechModelFiles::State download(std::string_view modelID, const Progress& progress,
                                   std::stop_token stop = {});

private:
  struct PlanEntry {
    std::string local;
    std::string remote;
    std::string repo;
    std::uint64_t size = 0;
    std::optional<std::string> sha256;
  };

  // Every model's list is written before its first fetch, and one download
  // runs at a time: the partial and temporary files of any listed file are
  // what a download killed midway left, of whichever model, and go.
  void removeKilledDownloads() const;
  std::vector<PlanEntry> plan(const SpeechModelLayout& layout, std::stop_token stop) const;
  std::map<std::string, HubListing::File> list(const SpeechModelLayout::Source& source,
                                               std::stop_token stop) const;
  HTTPResponse send(const std::string& path, std::stop_token stop) const;
  void fetch(const PlanEntry& entry, const Transport::Progress& progress, std::stop_token stop) const;

  SpeechModelFolder folder_;
  std::shared_ptr<Transport> transport_;
  std::string hub_;
};

} // namespace velmora

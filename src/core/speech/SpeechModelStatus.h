#pragma once

#include "core/speech/SpeechModelDownload.h"
#include "core/speech/SpeechModelFiles.h"
#include "core/speech/SpeechModelFolder.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// What the application shows of the selected on-device speech model: whether
// it can be downloaded, the state of its files, its size, and whether the
// models folder holds anything to remove, with the one-line status text.
struct SpeechModelStatus {
  // The default model's size, shown until its file list gives the real one.
  static constexpr std::uint64_t defaultModelBytes = 1'652'471'137;
  static constexpr std::string_view firstRunNote = "The first transcription after a download prepares the "
                                                   "model for this computer and takes a few minutes.";

  std::string modelID;
  // The id has a layout: this application can download it.
  bool known = false;
  SpeechModelFiles::State state;
  // As the file list gives it, or the default model's known size.
  std::optional<std::uint64_t> bytes;
  bool folderHoldsFiles = false;

  // Without `folderHoldsFiles`, a model with any file present counts as
  // holding files.
  static SpeechModelStatus make(std::string modelID, bool known, SpeechModelFiles::State state,
                                std::optional<std::uint64_t> bytes,
                                std::optional<bool> folderHoldsFiles = {});
  // Read from disk, without network access.
  static SpeechModelStatus read(std::string_view modelID, const SpeechModelFolder& folder);

  bool canDownload() const { return known && state.kind != SpeechModelFiles::State::Kind::ready; }
  bool canRemove() const { return folderHoldsFiles; }

  // The status line; while a download of this model runs, its progress.
  std::string text(const std::optional<SpeechModelDownload>& downloading = std::nullopt) const;
  // Gigabytes from 10^9 bytes on, else megabytes, each with one decimal.
  static std::string size(std::uint64_t bytes);

  bool operator==(const SpeechModelStatus&) const = default;
};

} // namespace velmora

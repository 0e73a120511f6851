/*
 * Gathers what is known of one model into a plain value and words it as a status line. read()
 * fills the value from the models folder, make() from parts the caller already has, and text()
 * then uses only the stored fields and the progress passed in. The value is a snapshot: once files
 * change, it has to be made anew.
 */
#include "core/speech/SpeechModelStatus.h"

#include "core/settings/TranscriptionSettings.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// Whole percent, rounded down. The bytes are scaled before the division so
// that 29 of 100 reads 29 rather than 28.99... rounded down.
int percentDone(const SpeechModelDownload& download) {
  // An unknown total shows as 0 percent and keeps the division below from dividing by zero.
  if (download.total == 0) return 0;
  const double percent = static_cast<double>(download.done) * 100.0 / static_cast<double>(download.total);
  // The cap holds the line at 100 when more bytes arrive than were announced, such as 150 of 100.
  return static_cast<int>(std::floor(std::min(percent, 100.0)));
}

std::string downloadingText(const SpeechModelDownload& download, std::optional<std::uint64_t> bytes) {
  const auto percent = percentDone(download);
  auto line = fmt::format("Downloading\u2026 {} %", percent);
  // The running download's own total goes before the stored size; with neither, the line ends
  // after the percentage.
  if (download.total != 0)
    line += " of " + SpeechModelStatus::size(download.total);
  else if (bytes)
    line += " of " + SpeechModelStatus::size(*bytes);
  return line;
}

} // namespace

SpeechModelStatus SpeechModelStatus::make(std::string modelID, bool known, SpeechModelFiles::State state,
                                          std::optional<std::uint64_t> bytes,
                                          std::optional<bool> folderHoldsFiles) {
  const bool holds = folderHoldsFiles.value_or(state.kind != SpeechModelFiles::State::Kind::notDownloaded);
  return {std::move(modelID), known, state, bytes, holds};
}

SpeechModelStatus SpeechModelStatus::read(std::string_view modelID, const SpeechModelFolder& folder) {
  SpeechModelStatus status{std::string(modelID), false, SpeechModelFiles::State::notDownloaded(),
                           std::nullopt, folder.holdsFiles()};
  // An id without a layout keeps the starting values: not known and not downloaded.
  if (const auto layout = SpeechModelLayout::forModel(modelID)) {
    status.known = true;
    status.state = folder.state(*layout);
    status.bytes = folder.size(*layout);
  }
  // Comes after the list was read, so that a listed size is never replaced by the built-in one.
  if (!status.bytes && modelID == TranscriptionSettings::defaultLocalModel) status.bytes = defaultModelBytes;
  return status;
}

std::string SpeechModelStatus::text(const std::optional<SpeechModelDownload>& downloading) const {
  // Progress goes before everything else, even for an id that is not known.
  if (downloading) return downloadingText(*downloading, bytes);
  if (!known) return "Not a model this app can download";
  const auto suffix = bytes ? ", " + size(*bytes) : std::string();
  switch (state.kind) {
  case SpeechModelFiles::State::Kind::ready:
    return "Ready" + suffix;
  case SpeechModelFiles::State::Kind::notDownloaded:
    return "Not downloaded" + suffix;
  case SpeechModelFiles::State::Kind::incomplete:
    // With two files missing and 1,620,000,000 bytes this reads "Incomplete: 2 files missing, 1.6
    // GB".
    return fmt::format("Incomplete: {} missing{}",
                       state.missing == 1 ? std::string("1 file") : fmt::format("{} files", state.missing),
                       suffix);
  }
  return {};
}

std::string SpeechModelStatus::size(std::uint64_t bytes) {
  // 1,652,471,137 bytes give "1.7 GB", 570,000,000 give "570.0 MB".
  if (bytes >= 1'000'000'000) return fmt::format("{:.1f} GB", static_cast<double>(bytes) / 1e9);
  return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1e6);
}

} // namespace velmora

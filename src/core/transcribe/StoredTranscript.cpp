#include "core/transcribe/StoredTranscript.h"

#include "core/foundation/FileContents.h"
#include "core/refine/TranscriptRendering.h"
#include "core/transcribe/TranscribePlanner.h"

namespace velmora::StoredTranscript {

namespace {

// A name from the manifest must stay inside the recording's folder.
bool isPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

std::optional<std::string> read(const std::filesystem::path& file) {
  try {
    return readFileContents(file, fileLimit);
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<TranscriptResponse> decode(std::string_view raw) {
  try {
    return parseTranscript(raw, std::nullopt);
  } catch (...) {
    return std::nullopt;
  }
}

} // namespace

Comparison compare(const LocalRecording& recording, const Transcript::Names& names) {
  using Kind = Comparison::Kind;
  const auto& entry = recording.manifest.transcript;
  if (!entry || !isPlainName(entry->rawFile) || !isPlainName(entry->file)) return {};
  const auto rawFile = recording.dir / entry->rawFile;
  const auto markdownFile = recording.dir / entry->file;
  if (!TranscribePlanner::isRegularFile(rawFile) || !TranscribePlanner::isRegularFile(markdownFile))
    return {};

  const auto raw = read(rawFile);
  const auto stored = read(markdownFile);
  if (!raw || !stored) return {Kind::unreadable, markdownFile};
  const auto response = decode(*raw);
  if (!response) return {Kind::unreadable, markdownFile};
  auto rendered = TranscriptRendering::render(*raw, *response, recording.dir, names);
  if (rendered.markdown == *stored) return {Kind::current, markdownFile};
  return {Kind::outdated, markdownFile, std::move(rendered.markdown)};
}

} // namespace velmora::StoredTranscript

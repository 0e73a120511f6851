#include "core/transcribe/StoredTranscript.h"

#include "core/archive/Manifest.h"
#include "core/foundation/Digest.h"
#include "core/foundation/FileContents.h"
#include "core/transcribe/TranscribePlanner.h"

#include <system_error>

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

bool isPresent(const std::filesystem::path& file) {
  std::error_code error;
  return std::filesystem::symlink_status(file, error).type() != std::filesystem::file_type::not_found;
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
  auto rendered = render(*raw, *response, recording.dir, names);
  if (!rendered) return {Kind::unreadable, markdownFile};
  if (Digest::sha256Hex(rendered->markdown) == Digest::sha256Hex(*stored))
    return {Kind::current, markdownFile};
  return {Kind::outdated, markdownFile, std::move(rendered->markdown)};
}

std::optional<Transcript::Rendered> render(std::string_view, const TranscriptResponse& response,
                                           const std::filesystem::path& dir, const Transcript::Names& names) {
  if (isPresent(dir / Manifest::cleanedTranscriptFile) || isPresent(dir / Manifest::transcriptEditsFile))
    return std::nullopt;
  return Transcript::render(response, names, {}, std::nullopt, {});
}

} // namespace velmora::StoredTranscript

#pragma once

#include "core/archive/LocalRecording.h"
#include "core/settings/Config.h"
#include "core/settings/TranscriptionState.h"
#include "core/transcribe/Transcript.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stop_token>
#include <string>

namespace velmora {

// Keeps every "transcript.md" labelled with the global speaker names. A
// fingerprint of the names (and of the archive folder) in the state file says
// with which names the whole archive was last rendered; when the names
// differ, every transcript is rendered again and rewritten where it changed.
namespace SpeakerNames {

struct Counts {
  // Transcript entries whose raw transcript and Markdown file both exist.
  std::int64_t transcripts = 0;
  // Markdown files written because their content changed.
  std::int64_t rewritten = 0;
  // Unreadable files, raw transcripts that do not decode or cannot be rendered here.
  std::int64_t unreadable = 0;
  // Markdown files whose writing failed.
  std::int64_t failed = 0;
  bool cancelled = false;

  bool operator==(const Counts&) const = default;
};

// Renders the archive again when the configured names changed since the
// last complete rendering; none when they did not (nothing is scanned or
// written then). Only the fingerprint of the state file is replaced, read
// anew under the state file's lock. Fails with the archive scan's
// ArchiveError, or with the failure to write the state file.
std::optional<Counts> apply(const Config& config, const std::string& timeZone, std::stop_token cancel = {});

// `apply` for recordings already scanned and a state held by the caller,
// whose fingerprint it updates after a complete rendering.
std::optional<Counts> applyIfChanged(const std::map<std::string, LocalRecording>& recordings,
                                     const Transcript::Names& names, const std::filesystem::path& archive,
                                     TranscriptionState& state, std::stop_token cancel = {});

// Rewrites every "transcript.md" that the names render differently. Never fails.
Counts rerender(const std::map<std::string, LocalRecording>& recordings, const Transcript::Names& names,
                std::stop_token cancel = {});

// Lower-case hex SHA-256 of the archive path and the pairs; none for no names.
std::optional<std::string> fingerprint(const Transcript::Names& names, const std::filesystem::path& archive);

} // namespace SpeakerNames

} // namespace velmora

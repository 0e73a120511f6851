/*
 * Renders the stored transcripts again when the speaker names or the archive path differ from
 * those of the last complete pass. A fingerprint decides this cheaply before any recording is
 * scanned. `apply` loads the state and scans, `applyIfChanged` compares and keeps the fingerprint,
 * and `rerender` does the work per recording. The fingerprint advances only after a pass without
 * gaps, which makes an interrupted or failed pass repeat.
 */
#include "core/transcribe/SpeakerNames.h"

#include "core/archive/Archive.h"
#include "core/foundation/Digest.h"
#include "core/foundation/Log.h"
#include "core/settings/StateStore.h"
#include "core/transcribe/StoredTranscript.h"

namespace velmora::SpeakerNames {

namespace {

// The path as written, without "." and ".." parts or a trailing separator.
std::string standardized(const std::filesystem::path& archive) {
  // Makes spellings of one folder hash alike: "/a/./b/" becomes "/a/b". The size check keeps the
  // root "/" from becoming empty.
  auto text = archive.lexically_normal().string();
  while (text.size() > 1 && text.ends_with('/')) text.pop_back();
  return text;
}

} // namespace

std::optional<Counts> apply(const Config& config, const std::string& timeZone, std::stop_token cancel) {
  const StateStore store(config.paths.state());
  // A working copy: the rendering changes only this one, and the store is not held while it runs.
  auto state = store.load().transcription;
  const auto& names = config.transcription().speakerNames;
  // Both sides may be empty, so an archive that never had names is left alone. Removing the last
  // name differs from a stored fingerprint and triggers a rendering without names.
  if (fingerprint(names, config.paths.archive) == state.speakerNamesSHA256) return std::nullopt;

  const auto recordings = Archive(config.paths.archive, timeZone).scan().recordings;
  const auto counts = applyIfChanged(recordings, names, config.paths.archive, state, cancel);
  // Copies over just the fingerprint, so other changes saved during the rendering survive. After
  // an incomplete pass this writes the old value back.
  store.update(
      [&](AppState& current) { current.transcription.speakerNamesSHA256 = state.speakerNamesSHA256; });
  return counts;
}

std::optional<Counts> applyIfChanged(const std::map<std::string, LocalRecording>& recordings,
                                     const Transcript::Names& names, const std::filesystem::path& archive,
                                     TranscriptionState& state, std::stop_token cancel) {
  auto print = fingerprint(names, archive);
  if (print == state.speakerNamesSHA256) return std::nullopt;
  const auto counts = rerender(recordings, names, std::move(cancel));
  Log::transcribe().info("speaker names changed: {} of {} transcripts rendered again, {} unreadable, {} not "
                         "written{}",
                         pub(counts.rewritten), pub(counts.transcripts), pub(counts.unreadable),
                         pub(counts.failed), pub(counts.cancelled ? "; cancelled" : ""));
  // Anything left undone keeps the old fingerprint, so the next run tries again.
  if (!counts.cancelled && counts.failed == 0 && counts.unreadable == 0)
    state.speakerNamesSHA256 = std::move(print);
  return counts;
}

Counts rerender(const std::map<std::string, LocalRecording>& recordings, const Transcript::Names& names,
                std::stop_token cancel) {
  using Kind = StoredTranscript::Comparison::Kind;
  Counts counts;
  for (const auto& [id, recording] : recordings) {
    if (cancel.stop_requested()) {
      counts.cancelled = true;
      break;
    }
    // The order of the checks defines the counts: a recording without a stored transcript is not
    // counted at all, an unreadable one counts in two totals, and an up-to-date one only in
    // `transcripts`.
    const auto comparison = StoredTranscript::compare(recording, names);
    if (comparison.kind == Kind::notStored) continue;
    ++counts.transcripts;
    if (comparison.kind == Kind::unreadable) ++counts.unreadable;
    if (comparison.kind != Kind::outdated) continue;
    // Caught per recording, so one file that cannot be written does not keep the rest from being
    // rendered.
    try {
      StoredTranscript::writeMarkdown(recording.dir, *recording.manifest.transcript, comparison.markdown);
      ++counts.rewritten;
    } catch (...) {
      ++counts.failed;
      Log::transcribe().error("{}: cannot write transcript.md", pub(id));
    }
  }
  return counts;
}

std::optional<std::string> fingerprint(const Transcript::Names& names, const std::filesystem::path& archive) {
  if (names.empty()) return std::nullopt;
  std::string text = standardized(archive);
  // The zero bytes and line feeds mark where each part ends. Without them the pairs "a", "bc" and
  // "ab", "c" would give the same text and a change between them would go unnoticed.
  text += '\0';
  text += '\n';
  // The map's order is the byte order of the IDs.
  for (const auto& [id, name] : names) {
    text += id;
    text += '\0';
    text += name;
    text += '\n';
  }
  return Digest::sha256Hex(text);
}

} // namespace velmora::SpeakerNames

/*
 * Loads a recording's raw transcript from its folder, renders it as Markdown and tells whether the
 * stored Markdown still matches. `compare` ties the steps together: it runs `read` and `render`
 * and sets the result against the file on disk, turning exceptions into a result kind where `read`
 * throws. It writes nothing itself; a caller that wants the fresh text stored passes it to
 * `writeMarkdown`.
 */
#include "core/transcribe/StoredTranscript.h"

#include "core/archive/ArchiveLayout.h"
#include "core/foundation/Atomic.h"
#include "core/foundation/FileContents.h"
#include "core/transcribe/TranscribePlanner.h"
#include "core/transcribe/TranscriptRendering.h"

namespace velmora {

StoredTranscript StoredTranscript::read(const std::filesystem::path& dir, const TranscriptEntry& entry) {
  using Kind = Unusable::Kind;
  // Joining an absolute name with `/` would discard `dir`, so the name is tested before a path is
  // built from it.
  if (!ArchiveLayout::isPlainFileName(entry.rawFile)) throw Unusable(Kind::unreadable);
  StoredTranscript stored;
  try {
    stored.raw = readFileContents(dir / entry.rawFile, maxBytes);
  } catch (const std::exception&) {
    throw Unusable(Kind::unreadable);
  }
  try {
    stored.response = parseTranscript(stored.raw, std::nullopt);
  } catch (const std::exception&) {
    throw Unusable(Kind::unparsable);
  }
  stored.sha256 = TranscriptRendering::sha256(stored.raw);
  return stored;
}

Transcript::Rendered StoredTranscript::render(const std::filesystem::path& dir,
                                              const Transcript::Names& names) const {
  return TranscriptRendering::render(raw, response, dir, names);
}

StoredTranscript::Comparison StoredTranscript::compare(const LocalRecording& recording,
                                                       const Transcript::Names& names) {
  using Kind = Comparison::Kind;
  const auto& entry = recording.manifest.transcript;
  if (!entry || !ArchiveLayout::isPlainFileName(entry->rawFile) || !canWriteMarkdown(*entry)) return {};
  const auto markdownFile = recording.dir / entry->file;
  if (!TranscribePlanner::isRegularFile(recording.dir / entry->rawFile) ||
      !TranscribePlanner::isRegularFile(markdownFile))
    return {};

  std::string markdown;
  try {
    markdown = readFileContents(markdownFile, maxBytes);
    auto rendered = read(recording.dir, *entry).render(recording.dir, names);
    // Byte for byte: one differing line break is enough to make the file outdated.
    if (rendered.markdown == markdown) return {Kind::current, markdownFile};
    return {Kind::outdated, markdownFile, std::move(rendered.markdown)};
  } catch (const std::exception&) {
    // Both kinds of Unusable thrown by `read` end here too, so a raw file that does not parse
    // counts as unreadable.
    return {Kind::unreadable, markdownFile};
  }
}

bool StoredTranscript::canWriteMarkdown(const TranscriptEntry& entry) {
  return ArchiveLayout::isPlainFileName(entry.file);
}

void StoredTranscript::writeMarkdown(const std::filesystem::path& dir, const TranscriptEntry& entry,
                                     std::string_view markdown) {
  if (!canWriteMarkdown(entry)) throw Error("the transcript's file name is not a file of its folder");
  Atomic::write(markdown, dir / entry.file, Atomic::defaultMode);
}

} // namespace velmora

#include "core/refine/RefineExecutor.h"

#include "core/archive/ArchiveError.h"
#include "core/archive/ArchiveLayout.h"
#include "core/archive/KeptCopy.h"
#include "core/archive/TitleText.h"
#include "core/foundation/Atomic.h"
#include "core/foundation/CancellationError.h"
#include "core/foundation/Digest.h"
#include "core/foundation/Log.h"
#include "core/foundation/Unicode.h"
#include "core/refine/RefineError.h"
#include "core/transcribe/StoredTranscript.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace velmora {

namespace {

using SteadyClock = std::chrono::steady_clock;

std::int64_t wholeSecondsSince(SteadyClock::time_point start) {
  return std::chrono::duration_cast<std::chrono::seconds>(SteadyClock::now() - start).count();
}

StoredTranscript readStored(const LocalRecording& recording) {
  if (!recording.manifest.transcript) throw RefineError::io("no transcript");
  try {
    return StoredTranscript::read(recording.dir, *recording.manifest.transcript);
  } catch (const StoredTranscript::Unusable& unusable) {
    throw RefineError::io(unusable.description());
  }
}

// Runs a model step; its ModelError becomes the step's error.
template <typename Step> auto modelStep(Step step) {
  try {
    return step();
  } catch (const ModelError& error) {
    throw RefineError::model(error);
  }
}

// A cancelled job never writes a partial result.
void checkCancellation(const std::stop_token& cancel) {
  if (cancel.stop_requested()) throw CancellationError();
}

template <typename Write> void writeOrFail(const char* failure, Write write) {
  try {
    write();
  } catch (const std::exception&) {
    throw RefineError::io(failure);
  }
}

// The manifest is written last: until then the recording reads as before the step.
void writeManifest(Manifest& manifest, RefineStep step, const std::string& rawSHA256,
                   const std::filesystem::path& dir) {
  manifest.transcript->transcriptSHA256 = rawSHA256;
  if (manifest.processingError && manifest.processingError->step == step) manifest.processingError.reset();
  try {
    Archive::writeManifest(manifest, dir);
  } catch (...) {
    throw RefineError::io(ArchiveError::wrap(std::current_exception(), "write").description());
  }
}

// Whether the summary file is the system's own: one this computer wrote, or
// brought from the storage with the entry made for it, by its record;
// without a record (written before there was one, or brought without its
// entry), one not changed since its summary entry was made.
bool isOwnSummary(const LocalRecording& recording, const std::filesystem::path& file, const struct stat& info,
                  const std::optional<WrittenSummaries>& written) {
  if (const auto hashes = written ? written->of(recording.manifest.id) : std::nullopt) {
    try {
      return std::ranges::find(*hashes, Digest::sha256HexOfFile(file)) != hashes->end();
    } catch (const std::exception&) {
      return false;
    }
  }
  const auto& entry = recording.manifest.summary;
  const auto modified = Timestamp::fromParts(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
  return entry && entry->file == Manifest::summaryFile && !(entry->generatedAt < modified);
}

// A summary file that is not the system's own (edited by hand, or the
// user's own) is kept beside it under its own name before a new summary
// takes its place: until the new one is written the folder keeps both, and
// a step that fails leaves the edit where it was. Returns the copy, or none
// when no edit is there. Fails with RefineError, nothing changed.
std::optional<std::filesystem::path> keepEditedSummary(const LocalRecording& recording, const Trash& trash,
                                                       const std::optional<WrittenSummaries>& written) {
  const auto file = recording.dir / Manifest::summaryFile;
  struct stat info {};
  if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (isOwnSummary(recording, file, info, written)) return std::nullopt;
  const auto copy = recording.dir / ArchiveLayout::editedSummaryName;
  try {
    KeptCopy::keep(file, copy, trash.move);
  } catch (...) {
    throw RefineError::io("cannot keep the edited summary.md for the Trash");
  }
  return copy;
}

// The edit kept aside goes to the Trash once the new summary is in place.
// Where the Trash refuses it, it stays beside the summary and the next
// sync's clearing of leftovers moves it.
void trashEditedSummary(const LocalRecording& recording, const std::filesystem::path& copy,
                        const Trash& trash) {
  try {
    trash.move(copy);
  } catch (...) {
    Log::models().error("{}: summary.md edited since it was written kept beside the new one ({})",
                        pub(recording.manifest.id), pub(describeError(std::current_exception())));
    return;
  }
  Log::models().info("{}: summary.md edited since it was written moved to the Trash",
                     pub(recording.manifest.id));
}

// Writes the new summary file, the hand edit that was there kept: in the
// Trash, or, when a step fails, still in place.
void writeSummary(const LocalRecording& recording, const std::string& text, const Trash& trash,
                  const std::optional<WrittenSummaries>& written) {
  const auto file = recording.dir / Manifest::summaryFile;
  const auto kept = keepEditedSummary(recording, trash, written);
  // A write can fail after its rename (the folder's flush): the copy goes
  // only while the edit is still in place, else the next sync trashes it.
  const auto dropCopy = [&] {
    if (kept && Digest::sameFileBytes(*kept, file)) ::unlink(kept->c_str());
  };
  if (written) {
    try {
      written->record(recording.manifest.id, Digest::sha256Hex(text));
    } catch (const std::exception&) {
      dropCopy();
      throw RefineError::io("cannot record the summary written");
    }
  }
  try {
    Atomic::write(text, file, Atomic::defaultMode);
  } catch (const std::exception&) {
    dropCopy();
    throw RefineError::io("cannot write summary.md");
  }
  if (kept) trashEditedSummary(recording, *kept, trash);
}

// The suffix the folder carries from the system's last naming, when this
// summary finds it still in place; a suffix the user typed is none of it.
std::optional<std::string> suffixInPlace(const LocalRecording& recording) {
  const auto current = ArchiveLayout::suffix(recording.dir.filename().string());
  std::optional<std::string> written;
  if (recording.manifest.summary) written = recording.manifest.summary->writtenFolderSuffix();
  if (!written) written = recording.manifest.importedFolderSuffix();
  if (current && current == written) return current;
  return std::nullopt;
}

} // namespace

Manifest RefineExecutor::cleanup(const LocalRecording& recording, const ModelChoice& model,
                                 const ModelClient& client, std::int64_t maxOutputTokens,
                                 const WallClock& now, const StopRequest& stop,
                                 const RefineSteps::ChunkProgress& onChunk, std::stop_token cancel) const {
  const auto stored = readStored(recording);
  const auto started = SteadyClock::now();
  const auto& entry = *recording.manifest.transcript;
  const auto& dir = recording.dir;
  // Known before any request: the Markdown could not be written afterwards.
  if (!StoredTranscript::canWriteMarkdown(entry)) throw RefineError::io("cannot write transcript.md");

  const auto result = modelStep([&] {
    return RefineSteps::cleanup(stored.response, stored.sha256, entry.language, model, client,
                                maxOutputTokens, stop, onChunk, cancel);
  });
  checkCancellation(cancel);

  writeOrFail("cannot write the cleaned transcript", [&] {
    Atomic::write(result.cleaned.encoded(), dir / Manifest::cleanedTranscriptFile, Atomic::defaultMode);
  });
  writeOrFail("cannot write transcript.md", [&] {
    StoredTranscript::writeMarkdown(dir, entry, stored.render(dir, speakerNames_).markdown);
  });
  auto manifest = recording.manifest;
  manifest.cleanup =
      CleanupEntry{std::string(Manifest::cleanedTranscriptFile), std::string(rawValue(model.provider)),
                   model.model, stored.sha256, now.now()};
  writeManifest(manifest, RefineStep::cleanup, stored.sha256, dir);

  const auto& stats = result.stats;
  Log::models().info(
      "{}: transcript cleaned ({} {}, turns {}, chunks {}, requests {}, characters {} to {}, {} s)",
      pub(manifest.id), pub(rawValue(model.provider)), pub(model.model), pub(stats.turns), pub(stats.chunks),
      pub(stats.requests), pub(stats.charactersBefore), pub(stats.charactersAfter),
      pub(wholeSecondsSince(started)));
  return manifest;
}

LocalRecording RefineExecutor::summarize(const LocalRecording& recording, const ModelChoice& model,
                                         const ModelClient& client, std::int64_t maxOutputTokens,
                                         const WallClock& now, std::stop_token cancel) const {
  const auto stored = readStored(recording);
  const auto started = SteadyClock::now();
  const auto& entry = *recording.manifest.transcript;
  const auto& dir = recording.dir;

  const auto markdown = stored.render(dir, speakerNames_).markdown;
  const auto answer = modelStep([&] {
    return RefineSteps::summarize(markdown, entry.language, model, client, maxOutputTokens, cancel);
  });
  checkCancellation(cancel);

  writeSummary(recording, answer.summary + "\n", trash_, written_);
  auto manifest = recording.manifest;
  manifest.summary = SummaryEntry{answer.title,
                                  std::string(Manifest::summaryFile),
                                  std::string(rawValue(model.provider)),
                                  model.model,
                                  stored.sha256,
                                  now.now(),
                                  suffixInPlace(recording),
                                  Digest::sha256Hex(markdown)};
  writeManifest(manifest, RefineStep::summary, stored.sha256, dir);

  LocalRecording result{dir, std::move(manifest), recording.filesMissing};
  if (renameFolders_) result = nameFolder(archive_, result);
  Log::models().info("{}: summary written ({} {}, {} characters in, {} s)", pub(result.manifest.id),
                     pub(rawValue(model.provider)), pub(model.model), pub(Unicode::graphemeCount(markdown)),
                     pub(wholeSecondsSince(started)));
  return result;
}

LocalRecording RefineExecutor::nameFolder(const Archive& archive, const LocalRecording& recording) {
  const auto& manifest = recording.manifest;
  const auto title = manifest.displayTitle();
  if (!title) return recording;

  auto result = recording;
  try {
    result.dir = archive.nameFolder(recording.dir, *title, manifest.writtenFolderSuffix());
  } catch (...) {
    Log::archive().error("{}: folder not renamed ({}); tried again next pass", pub(manifest.id),
                         pub(describeError(std::current_exception())));
    return recording;
  }
  const bool moved = result.dir.string() != recording.dir.string();
  if (moved) Log::archive().info("{}: folder renamed to the name in use", pub(manifest.id));

  auto suffix = ArchiveLayout::suffix(result.dir.filename().string());
  const auto wanted = manifest.wantedFolderSuffix();
  if (TitleText::standsFor(suffix, wanted)) {
    // A name the volume refused is recorded as the one asked for, as any
    // other computer records it.
    suffix = wanted;
  } else {
    // A folder the archive left alone keeps the user's name unrecorded.
    if (!moved) return result;
    suffix.reset();
  }
  if (suffix == manifest.recordedFolderSuffix()) return result;

  auto updated = manifest;
  updated.recordFolderSuffix(suffix);
  try {
    Archive::writeManifest(updated, result.dir);
    result.manifest = std::move(updated);
  } catch (...) {
    // The folder already has the wanted name: a later call records it.
    Log::archive().error("{}: cannot record the folder name: {}", pub(manifest.id),
                         pub(describeError(std::current_exception())));
  }
  return result;
}

} // namespace velmora

/*
 * Brings an audio file into the archive as a new recording, or answers why it is refused. `store`
 * gathers facts about the file, plans from them and a scan of the archive, then fills a staging
 * folder: the audio is copied or encoded, measured and bound in the manifest. `plan` and `holder`
 * work from the same facts without creating a folder. A refusal met while filling leaves as an
 * exception, which `store` turns back into a result. Cancellation is checked at the start and then
 * for each copied chunk or decoded block.
 */
#include "core/record/ImportStore.h"

#include "core/archive/ArchiveError.h"
#include "core/archive/Sha256File.h"
#include "core/audio/AudioDecodeError.h"
#include "core/audio/ImportPlanner.h"
#include "core/audio/MP3Frames.h"
#include "core/audio/OggOpus.h"
#include "core/audio/OggOpusEncoder.h"
#include "core/foundation/Atomic.h"
#include "core/foundation/CancellationError.h"
#include "core/foundation/FileContents.h"
#include "core/foundation/FileContentsReader.h"
#include "core/foundation/FileDescriptor.h"
#include "core/foundation/FileSystemError.h"
#include "core/foundation/FileTimes.h"
#include "core/foundation/FileWrite.h"
#include "core/foundation/Log.h"
#include "core/record/RecordingStore.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

namespace velmora {

namespace {

// Carries a refusal found while the staging folder is filled out of it, so
// that it ends as a refusal and not as a failure.
class Refusal : public Error {
public:
  explicit Refusal(ImportRefusal reason) : Error(std::string(rawValue(reason))), reason(reason) {}
  ImportRefusal reason;
};

void throwIfCancelled(const std::stop_token& cancel) {
  if (cancel.stop_requested()) throw CancellationError();
}

std::uint64_t sizeOf(const std::filesystem::path& file) {
  struct stat status;
  if (::stat(file.c_str(), &status) != 0) throw ArchiveError::fileSystem("stat", errno);
  return static_cast<std::uint64_t>(status.st_size);
}

std::string readWhole(const std::filesystem::path& file) {
  try {
    return readFileContents(file, FileContents::audioFileLimit);
  } catch (...) {
    throw ArchiveError::wrap(std::current_exception(), "read");
  }
}

// Rounds down once, after the sum, so that fractions of a millisecond are not lost per frame: 1000
// frames of 0.0261224 s give 26122 ms, where rounding each would give 26000.
std::uint64_t mp3DurationMs(std::string_view bytes) {
  double seconds = 0;
  for (const auto& frame : MP3Frames::parse(bytes)) seconds += frame.seconds;
  return static_cast<std::uint64_t>(std::floor(seconds * 1000));
}

// The length of the packets or frames of a file in a kept format, as the
// cutter sees it (an Opus stream's pre-skip included); none when the file
// cannot be read or split.
std::optional<std::uint64_t> cutterDurationMs(const std::filesystem::path& file, AudioSource::Format format) {
  try {
    const auto bytes = readFileContents(file, FileContents::audioFileLimit);
    if (format == AudioSource::Format::mp3) return mp3DurationMs(bytes);
    std::int64_t samples = 0;
    for (const auto& packet : OggOpus::parse(bytes).packets) samples += packet.samples;
    // Multiplied before the division to keep the milliseconds: at 48000 samples per second, 72000
    // samples give 1500, not 1000.
    return static_cast<std::uint64_t>(samples) * 1000 / OggOpus::samplesPerSecond;
  } catch (const Error&) {
    return std::nullopt;
  }
}

// Works chunk by chunk, so memory use does not grow with the file and a cancel takes effect
// between chunks.
void copy(const std::filesystem::path& source, const std::filesystem::path& target,
          const std::stop_token& cancel) {
  std::optional<FileContentsReader> input;
  try {
    input.emplace(AT_FDCWD, source.c_str(), FileContentsReader::anySize);
  } catch (const FileSystemError& error) {
    throw ArchiveError::fileSystem("open", error.code());
  }
  const FileDescriptor output(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!output.isOpen()) throw FileSystemError("open", errno);
  std::vector<char> chunk(ImportStore::copyChunkBytes);
  try {
    // A count of 0 is the end of the file and ends the loop.
    while (const auto count = input->read(chunk.data(), chunk.size())) {
      throwIfCancelled(cancel);
      writeAll(output.get(), std::string_view(chunk.data(), count));
    }
  } catch (const CancellationError&) {
    // Passed on unwrapped, so that the caller can tell a cancelled import from a failed copy.
    throw;
  } catch (...) {
    throw ArchiveError::wrap(std::current_exception(), "copy");
  }
}

// The line carries the ID and a size class, not the file's name or exact size.
void logRefusal(const std::string& id, std::string_view sizeText, ImportRefusal reason) {
  Log::record().info("{}: not imported ({}, {})", pub(id), pub(sizeText), pub(rawValue(reason)));
}

std::vector<Manifest> manifestsOf(const ArchiveScan& scan) {
  std::vector<Manifest> manifests;
  manifests.reserve(scan.recordings.size());
  for (const auto& [id, recording] : scan.recordings) manifests.push_back(recording.manifest);
  return manifests;
}

} // namespace

ImportStore::ImportStore(Archive archive, std::shared_ptr<AudioProbe> probe,
                         std::shared_ptr<AudioDecoder> decoder)
    : archive_(std::move(archive)), probe_(std::move(probe)), decoder_(std::move(decoder)) {}

// Runs from cheap to costly. An unlisted extension or an empty file returns early with an empty
// hash, no probe and `now` as its start, so hashing and probing are spent only on files that may
// be imported.
ImportFacts ImportStore::facts(const std::filesystem::path& file, std::optional<Timestamp> date,
                               Timestamp now) const {
  auto extension = file.extension().string();
  // The path's extension includes its dot: ".mp3" becomes "mp3".
  if (!extension.empty()) extension.erase(0, 1);
  const auto bytes = sizeOf(file);
  const auto times = FileTimes::of(file);
  const auto created = times ? times->birth : std::nullopt;
  ImportFacts facts(extension, bytes, "", std::nullopt, std::nullopt, now);
  if (!ImportPlanner::extensions.contains(facts.fileExtension) || bytes == 0) return facts;

  facts.sha256 = sha256File(file);
  // Only formats that the archive can keep have a cutter length; for the others it stays absent
  // and the probe alone describes the audio.
  if (const auto format = AudioSource::formatFromExtension(facts.fileExtension))
    facts.cutterDurationMs = cutterDurationMs(file, *format);
  facts.probe = probe_->probe(file);
  facts.startAt =
      ImportPlanner::startAt(facts.probe ? facts.probe->createdAt : std::nullopt, date, created, now);
  return facts;
}

// Makes the same decision as `store`, short of its check for a taken ID. `store` does not reuse
// this plan but works out its own, since the file and the archive may have changed in between.
ImportPlan ImportStore::plan(const std::filesystem::path& file, std::optional<Timestamp> date,
                             Timestamp at) const {
  const auto facts = this->facts(file, date, at);
  return ImportPlanner::plan(facts, manifestsOf(archive_.scan()));
}

std::optional<std::string> ImportStore::holder(const std::filesystem::path& file,
                                               const std::optional<std::string>& id,
                                               std::optional<Timestamp> date, Timestamp at) const {
  const auto scan = archive_.scan();
  // A known ID answers before the file is touched, so it works even when the file is gone.
  // Otherwise the file must be readable, as its facts are gathered.
  if (id && scan.recordings.contains(*id)) return id;
  return ImportPlanner::holder(facts(file, date, at), manifestsOf(scan));
}

ImportResult ImportStore::store(const std::filesystem::path& file, std::optional<std::string> id,
                                std::optional<std::string> name, std::optional<Timestamp> date, Timestamp at,
                                std::stop_token cancel) const {
  const auto recordingID = id ? std::move(*id) : RecordingStore::newID();
  throwIfCancelled(cancel);
  const auto facts = this->facts(file, date, at);
  const auto sizeText = ImportPlanner::sizeClass(facts.bytes);
  const auto scan = archive_.scan();
  auto plan = ImportPlanner::plan(facts, manifestsOf(scan));
  // Comes after the planner and overrides it: a taken ID is reported as alreadyInArchive even when
  // the file would have been refused for another reason.
  if (scan.recordings.contains(recordingID)) plan = ImportPlan::refuse(ImportRefusal::alreadyInArchive);
  if (const auto refusal = plan.refusal()) {
    logRefusal(recordingID, sizeText, *refusal);
    return ImportResult::refused(*refusal);
  }

  // The duration of 0 holds only until `fill` has measured the stored audio.
  auto manifest = Manifest::forNewRecording(recordingID, name ? std::move(*name) : file.stem().string(),
                                            facts.startAt, 0, at);
  manifest.origin = std::string(Manifest::importOrigin);
  // The hash of the file as it was given. The audio entry gets its own hash of the stored bytes,
  // which is a different one once the file has been encoded.
  manifest.sourceSHA256 = facts.sha256;
  try {
    // `fill` completes `manifest` through a reference, so it may be moved into the result only
    // after this call has returned.
    const auto dir =
        archive_.createFolder(recordingID, facts.startAt, [&](const std::filesystem::path& staging) {
          fill(staging, file, plan, facts, manifest, cancel);
        });
    Log::record().info("{}: imported ({}, {})", pub(recordingID), pub(sizeText),
                       pub(plan.encodes() ? "encoded" : "copied"));
    return ImportResult::stored({dir, std::move(manifest), false});
  } catch (const Refusal& refusal) {
    // Only a refusal becomes a result here; a cancellation or any other failure goes on to the
    // caller.
    logRefusal(recordingID, sizeText, refusal.reason);
    return ImportResult::refused(refusal.reason);
  }
}

// The order matters: the audio is written under a part name, synced, hashed and renamed before the
// manifest is written, so the manifest does not name a file that is not there yet.
void ImportStore::fill(const std::filesystem::path& staging, const std::filesystem::path& source,
                       const ImportPlan& plan, const ImportFacts& facts, Manifest& manifest,
                       std::stop_token cancel) const {
  // A plan that encodes has no copied format; the encoder writes Ogg Opus.
  const auto format = plan.copiedFormat().value_or(AudioSource::Format::oggOpus);
  const std::string fileName(format == AudioSource::Format::mp3 ? mp3File : oggFile);
  const auto part = staging / (fileName + std::string(partSuffix));
  const auto final = staging / fileName;

  if (plan.encodes())
    encode(source, part, cancel);
  else
    copy(source, part, cancel);
  checkpoint(ImportStep::audioWritten, staging);

  // Synced before the rename, so that a crash cannot leave the final name on audio that had not
  // reached the disk.
  Atomic::syncFile(part);
  // Hash and size come from the written part, not from `facts`: encoding changes both, and the
  // source may have changed since it was examined.
  const auto sha = sha256File(part);
  const auto bytes = sizeOf(part);
  if (std::rename(part.c_str(), final.c_str()) != 0) throw FileSystemError("rename", errno);
  // Measured on the stored file, so a plan that passed can still end as too short here.
  const auto duration = durationMs(final, format);
  if (duration < ImportPlanner::minimumDurationMs) throw Refusal(ImportRefusal::tooShort);
  checkpoint(ImportStep::audioStored, staging);

  manifest.audio = AudioEntry{fileName, bytes, std::nullopt, sha};
  manifest.durationMs = duration;
  Archive::writeManifest(manifest, staging);
  checkpoint(ImportStep::manifestWritten, staging);

  // Another import may have stored the same file, or taken the ID, meanwhile.
  const auto scan = archive_.scan();
  // The scan that `store` planned with is by now as old as the copying or encoding took.
  if (scan.recordings.contains(manifest.id) || ImportPlanner::holder(facts, manifestsOf(scan)))
    throw Refusal(ImportRefusal::alreadyInArchive);
}

// A file the reader opened but cannot read to its end, such as a truncated
// one, is refused as unreadable audio rather than failing the import.
void ImportStore::encode(const std::filesystem::path& source, const std::filesystem::path& part,
                         std::stop_token cancel) const {
  OggOpusEncoder encoder(part);
  try {
    decoder_->decode(source, [&](std::span<const float> samples, double rate) {
      // The decoder is given no stop token, so throwing from its callback is what ends a cancelled
      // decode.
      throwIfCancelled(cancel);
      encoder.append(samples, rate);
    });
  } catch (const AudioDecodeError&) {
    // Only decoding errors turn into a refusal; a cancellation or a failure to write the part file
    // keeps its own type.
    throw Refusal(ImportRefusal::notAudio);
  }
  // Reached only when the whole source was decoded; a part file left by an exception is not
  // finished.
  encoder.finish();
}

std::uint64_t ImportStore::durationMs(const std::filesystem::path& file, AudioSource::Format format) {
  if (format == AudioSource::Format::oggOpus) return RecordingStore::durationMs(file);
  // Read outside the try: a file that cannot be read is a failure, while one that cannot be split
  // into frames counts as 0 ms and is left to the minimum length check in `fill`.
  const auto bytes = readWhole(file);
  try {
    return mp3DurationMs(bytes);
  } catch (const Error&) {
    // Bytes without a single frame play for no time at all.
    return 0;
  }
}

} // namespace velmora

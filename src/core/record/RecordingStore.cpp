/*
 * Takes a recording made on this computer from its new folder to a finished entry in the archive,
 * or removes it when it holds too little. `begin` writes a manifest without audio; `finish`
 * settles the part files, measures the sound and writes the completed manifest last. That missing
 * audio entry is what lets `finish` run again after a failure. `recover` sends the leftovers of an
 * earlier run through the same `finish` and then clears staging folders that hold no more than a
 * begin.
 */
#include "core/record/RecordingStore.h"

#include "core/archive/ArchiveError.h"
#include "core/archive/Sha256File.h"
#include "core/archive/StagingClaim.h"
#include "core/audio/AudioCutError.h"
#include "core/audio/OggOpus.h"
#include "core/foundation/AsciiCase.h"
#include "core/foundation/Atomic.h"
#include "core/foundation/FileContents.h"
#include "core/foundation/Log.h"
#include "core/foundation/RandomUUID.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace velmora {

namespace {

// Flushes a part file and gives it its final name; a part file that is not
// there (already settled by an earlier attempt, or never written) is skipped.
void settle(const std::filesystem::path& part, const std::filesystem::path& final) {
  struct stat status;
  if (::stat(part.c_str(), &status) != 0) return;
  try {
    // Flushing comes before the rename, so that the final name is not given to data that has yet
    // to reach the disk.
    Atomic::syncFile(part);
    if (std::rename(part.c_str(), final.c_str()) != 0) throw FileSystemError("rename", errno);
  } catch (...) {
    throw ArchiveError::wrap(std::current_exception(), "rename");
  }
}

std::uint64_t sizeOf(const std::filesystem::path& file) {
  struct stat status;
  if (::stat(file.c_str(), &status) != 0) throw ArchiveError::fileSystem("stat", errno);
  return static_cast<std::uint64_t>(status.st_size);
}

bool isThere(const std::filesystem::path& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0;
}

std::string readAudio(const std::filesystem::path& file) {
  try {
    return readFileContents(file, FileContents::audioFileLimit);
  } catch (...) {
    throw ArchiveError::wrap(std::current_exception(), "read");
  }
}

// The audio file's bytes; none when there is no file or it is empty. A
// file that is there but cannot be read fails.
std::optional<std::string> audioBytes(const std::filesystem::path& file) {
  struct stat status;
  // Only a missing file counts as no audio; after another stat error the read is still tried, so
  // that its failure is reported.
  if (::stat(file.c_str(), &status) != 0 && errno == ENOENT) return std::nullopt;
  auto bytes = readAudio(file);
  if (bytes.empty()) return std::nullopt;
  return bytes;
}

// The pre-skip is stored low byte first at offsets 10 and 11 of the Opus head: bytes 0x38 and 0x01
// give 0x0138, or 312 samples. A head too short to hold it counts as 0.
std::uint16_t preSkipOf(std::string_view head) {
  if (head.size() < 12) return 0;
  return static_cast<std::uint16_t>(static_cast<unsigned char>(head[10]) |
                                    static_cast<unsigned char>(head[11]) << 8);
}

// What a killed start of a recording here leaves: no recording, or this
// computer's begin of one (its manifest, no audio), which never got its
// folder. A recording with its audio (a killed import or download) is not.
bool isUnfinishedBegin(const std::string& id, const std::filesystem::path& folder) {
  try {
    const auto manifest = Archive::stagedManifest(folder);
    return !manifest || (manifest->id == id && manifest->isUnfinishedRecording());
  } catch (const ArchiveError&) {
    // A manifest that cannot be read proves nothing, so the folder is kept.
    return false;
  }
}

} // namespace

std::string RecordingStore::newID() {
  auto digits = randomUUID();
  std::erase(digits, '-');
  return "local-" + asciiLowercased(digits);
}

ActiveRecording RecordingStore::begin(const std::string& id, Timestamp at) const {
  auto manifest = Manifest::forNewRecording(id, "", at, 0, at);
  manifest.origin = std::string(Manifest::localOrigin);
  const auto dir = archive_.createFolder(manifest);
  Log::record().info("{}: recording started", pub(id));
  return ActiveRecording{id, dir, at};
}

Manifest RecordingStore::ownManifest(const ActiveRecording& recording) const {
  auto manifest = Archive::readManifest(recording.dir);
  // Both the ID and the origin must match before a folder is changed or removed, so a stale path
  // cannot cost another recording its files.
  if (manifest.id != recording.id || manifest.origin != Manifest::localOrigin)
    throw ArchiveError::io("not a recording made on this computer");
  return manifest;
}

RecordingFinish RecordingStore::finish(const ActiveRecording& recording, const VideoFinish& video,
                                       Timestamp at) const {
  auto manifest = ownManifest(recording);
  // A recording that already has its audio entry is returned as it stands, which makes a repeated
  // call change nothing.
  if (manifest.audio) return RecordingFinish::stored({recording.dir, manifest, false});

  const auto audio = recording.dir / audioFile;
  settle(recording.audioPart(), audio);
  const auto bytes = audioBytes(audio);
  const auto opus = bytes ? opusStream(*bytes) : std::nullopt;
  if (!opus) return discardWithoutSound(recording, video);
  const auto length = lengthMs(*opus);
  if (length < minimumDurationMs) {
    Log::record().info("{}: shorter than the minimum; discarded", pub(recording.id));
    discard(recording);
    return RecordingFinish::discarded();
  }

  const auto movie = recording.dir / videoFile;
  // When the video is dropped both names are unlinked, because an earlier attempt may already have
  // given the movie its final name.
  if ((video.kind == VideoFinish::Kind::keep)) {
    settle(recording.videoPart(), movie);
  } else {
    ::unlink(recording.videoPart().c_str());
    ::unlink(movie.c_str());
  }

  // Size and digest are taken from the settled file, under the name that the manifest will carry.
  manifest.audio = AudioEntry{std::string(audioFile), sizeOf(audio), std::nullopt, sha256File(audio)};
  manifest.durationMs = length;
  manifest.lastChangedAt = at;
  // The file decides, not the wish to keep it: with no movie on disk the manifest gets no video
  // entry.
  if (isThere(movie)) {
    // The video never counts as longer than the sound: with 60,000 ms of audio, a movie of 60,400
    // ms is entered as 60,000. Without a reported length, as in recovery, the audio's length
    // stands in.
    const auto videoLength = video.durationMs ? std::min(length, *video.durationMs) : length;
    manifest.video = VideoEntry{std::string(videoFile), sizeOf(movie), videoLength};
  }
  // Written after the files are in place: if a step before this fails, the manifest on disk still
  // has no audio entry, and the next `finish` repeats the work, with `settle` skipping parts
  // already renamed.
  Archive::writeManifest(manifest, recording.dir);
  Log::record().info("{}: recording stored ({} s, video: {})", pub(recording.id), priv(length / 1000),
                     pub(manifest.video.has_value()));
  return RecordingFinish::stored({recording.dir, std::move(manifest), false});
}

RecordingFinish RecordingStore::discardWithoutSound(const ActiveRecording& recording,
                                                    const VideoFinish& video) const {
  const auto movie = recording.dir / videoFile;
  if (video.kind == VideoFinish::Kind::keep) {
    settle(recording.videoPart(), movie);
  } else {
    ::unlink(recording.videoPart().c_str());
    ::unlink(movie.c_str());
  }
  const auto audio = recording.dir / audioFile;
  // The folder is deleted outright only when there is no movie and the audio is missing or empty.
  // Anything else, even audio that does not parse as Opus, goes to the Trash, where the user can
  // still get at it.
  if (!isThere(movie) && !(isThere(audio) && sizeOf(audio) > 0)) {
    Log::record().info("{}: no audio; discarded", pub(recording.id));
    discard(recording);
    return RecordingFinish::discarded();
  }
  // Called for its check alone, which throws before the folder is moved.
  ownManifest(recording);
  try {
    trash_.move(recording.dir);
  } catch (...) {
    throw ArchiveError::wrap(std::current_exception(), "trash");
  }
  Log::record().info("{}: no Opus audio; moved to the Trash with what it holds", pub(recording.id));
  return RecordingFinish::discarded();
}

void RecordingStore::discard(const ActiveRecording& recording) const {
  ownManifest(recording);
  std::error_code failure;
  std::filesystem::remove_all(recording.dir, failure);
  if (failure) throw ArchiveError::fileSystem("remove", failure.value());
}

RecordingLeftovers RecordingStore::leftovers() const { return leftovers(archive_.scan()); }

RecordingLeftovers RecordingStore::leftovers(const ArchiveScan& scan) const {
  RecordingLeftovers found;
  // The scan's map is ordered by the bytes of the IDs.
  for (const auto& [id, recording] : scan.recordings) {
    const auto& manifest = recording.manifest;
    // Finished recordings in the scan are passed over.
    if (manifest.isUnfinishedRecording())
      found.recordings.push_back(ActiveRecording{manifest.id, recording.dir, manifest.startAt});
  }
  found.staging = archive_.stagingFolders();
  return found;
}

std::map<std::string, RecordingFinish> RecordingStore::recover(const RecordingLeftovers& leftovers,
                                                               Timestamp at) const {
  std::map<std::string, RecordingFinish> finished;
  for (const auto& recording : leftovers.recordings) {
    // Each recording has its own try block, so one that cannot be recovered is logged and missing
    // from the result while the others go on.
    try {
      // No movie writer is left to report on the video, so whatever movie file exists is kept
      // without a length.
      finished.emplace(recording.id, finish(recording, VideoFinish::keep(), at));
      Log::record().info("{}: recovered after a crash", pub(recording.id));
    } catch (...) {
      Log::record().error("{}: cannot recover ({})", pub(recording.id),
                          pub(ArchiveError::wrap(std::current_exception(), "recover").description()));
    }
  }
  for (const auto& [id, folder] : leftovers.staging) removeUnfinishedBegin(id, folder);
  return finished;
}

// A staging folder that a writer of this process is filling (an import, a
// sync) is no leftover of a crash: it is left to its writer. One holding a
// recording (complete, or another's) is left to the sync's clearing, which
// places it or keeps it.
void RecordingStore::removeUnfinishedBegin(const std::string& id, const std::filesystem::path& folder) {
  // Declared outside the try block so that the claim lasts until the function returns, covering
  // both the check of the contents and the removal.
  std::optional<StagingClaim> claim;
  try {
    claim.emplace(folder);
  } catch (const ArchiveError&) {
    Log::record().info("{}: staging folder in use; left to its writer", pub(id));
    return;
  }
  if (!isUnfinishedBegin(id, folder)) {
    Log::record().info("{}: staging folder holds a recording; left for the next sync to place", pub(id));
    return;
  }
  // A failed removal is only logged, so it does not stop the recovery of the rest.
  std::error_code failure;
  std::filesystem::remove_all(folder, failure);
  if (failure)
    Log::record().error("{}: cannot remove an unfinished begin", pub(id));
  else
    Log::record().info("{}: unfinished begin removed after a crash", pub(id));
}

std::map<std::string, RecordingFinish> RecordingStore::recover(Timestamp at,
                                                               const std::set<std::string>& excluding) const {
  return recover(leftovers().excluding(excluding), at);
}

std::uint64_t RecordingStore::durationMs(const std::filesystem::path& opusFile) {
  const auto bytes = readAudio(opusFile);
  OggOpus::Stream stream;
  try {
    // Unlike `opusStream`, a parse failure is an error here, since the caller asked for a length
    // and none can be given.
    stream = OggOpus::parse(bytes);
  } catch (const Error& failure) {
    throw ArchiveError::io("unreadable audio: " + failure.description());
  }
  return lengthMs(stream);
}

std::optional<OggOpus::Stream> RecordingStore::opusStream(std::string_view bytes) {
  try {
    // Only a cut error means that there is no usable Opus audio; other errors pass to the caller,
    // so `finish` does not discard a recording because of them.
    return OggOpus::parse(bytes);
  } catch (const AudioCutError&) {
    return std::nullopt;
  }
}

std::uint64_t RecordingStore::lengthMs(const OggOpus::Stream& stream) {
  std::int64_t samples = 0;
  for (const auto& packet : stream.packets) samples += packet.samples;
  // The pre-skip is decoder lead-in, not sound: 48,312 samples less 312 leave 48,000, which is
  // 1000 ms at 48,000 per second. A stream shorter than its pre-skip counts as 0, which also keeps
  // the cast below from wrapping.
  samples = std::max<std::int64_t>(0, samples - preSkipOf(stream.head));
  return static_cast<std::uint64_t>(samples) * 1000 / OggOpus::samplesPerSecond;
}

} // namespace velmora

#pragma once

#include "core/archive/Archive.h"
#include "core/archive/Trash.h"
#include "core/audio/OggOpus.h"
#include "core/foundation/Timestamp.h"
#include "core/record/ActiveRecording.h"
#include "core/record/RecordingFinish.h"
#include "core/record/RecordingLeftovers.h"
#include "core/record/VideoFinish.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace velmora {

// The archive's side of the recordings made on this machine: makes a new
// recording's folder, turns its part files into the final audio and video
// when it ends (or removes it when it is too short), and finishes what a
// crash left half done. Holds no state; every failure is an ArchiveError.
//
// A recording is unfinished exactly while its manifest has origin "local"
// and no audio entry; finishing writes that entry last, so each step can be
// done again after a crash.
class RecordingStore {
public:
  static constexpr std::string_view audioFile = "audio.ogg";
  static constexpr std::string_view videoFile = "video.mov";
  static constexpr std::string_view partSuffix = ".part";
  // A recording whose audio lasts less is discarded.
  static constexpr std::uint64_t minimumDurationMs = 2'000;

  // `trash` takes a recording whose audio holds no sound but that has
  // something else to keep (its video, bytes that are no Opus stream).
  RecordingStore(Archive archive, Trash trash) : archive_(std::move(archive)), trash_(std::move(trash)) {}

  // "local-" and 32 lower-case hexadecimal digits of a fresh random UUID.
  static std::string newID();

  // Makes the folder of a new recording with its manifest.
  ActiveRecording begin(const std::string& id, Timestamp at) const;
  // Ends a recording the recorder no longer writes: stored with its audio
  // (and its video, unless dropped), or discarded when its audio is shorter
  // than the minimum. Without an Opus stream (no audio, an empty file, other
  // bytes) it is discarded too: removed when nothing else is left, else
  // moved to the Trash with its video and those bytes. Audio that cannot be
  // read fails, and the folder is left as it is for a later attempt.
  RecordingFinish finish(const ActiveRecording& recording, const VideoFinish& video, Timestamp at) const;
  // Removes a recording's folder with everything in it; refuses a folder
  // that is not this machine's recording.
  void discard(const ActiveRecording& recording) const;

  // Unfinished recordings and staging folders found in the archive.
  RecordingLeftovers leftovers() const;
  // The same, with the recordings of a fresh scan of this store's archive.
  RecordingLeftovers leftovers(const ArchiveScan& scan) const;
  // Finishes each leftover recording (keeping its video) and removes the
  // staging folders that hold no recording; those that do are left for the
  // sync's clearing to place. Never fails: a failure is logged and the
  // recording left for the next attempt. Returns what each finished
  // recording became.
  std::map<std::string, RecordingFinish> recover(const RecordingLeftovers& leftovers, Timestamp at) const;
  // `leftovers()` without these IDs, recovered.
  std::map<std::string, RecordingFinish> recover(Timestamp at, const std::set<std::string>& excluding) const;

  // The playing time of an Ogg Opus file in whole milliseconds: its packets'
  // samples less the pre-skip. Fails with ArchiveError when the file cannot
  // be read or holds no Opus stream, so that an unreadable file is never
  // taken for a short one.
  static std::uint64_t durationMs(const std::filesystem::path& opusFile);

private:
  // The Opus stream in a file's bytes; none when they hold none.
  static std::optional<OggOpus::Stream> opusStream(std::string_view bytes);
  // The stream's playing time: its packets' samples less the pre-skip.
  static std::uint64_t lengthMs(const OggOpus::Stream& stream);
  RecordingFinish discardWithoutSound(const ActiveRecording& recording, const VideoFinish& video) const;
  static void removeUnfinishedBegin(const std::string& id, const std::filesystem::path& folder);
  Manifest ownManifest(const ActiveRecording& recording) const;

  Archive archive_;
  Trash trash_;
};

} // namespace velmora

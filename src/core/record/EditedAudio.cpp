#include "core/record/EditedAudio.h"

#include "core/archive/Archive.h"
#include "core/archive/ArchiveError.h"
#include "core/audio/AudioCutError.h"
#include "core/audio/AudioSource.h"
#include "core/foundation/Digest.h"
#include "core/foundation/FileContents.h"

namespace velmora {

namespace {

std::string extensionOf(const std::string& name) {
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// Reads the audio as the archive keeps it; what holds no sound is refused,
// so that a file cut short or of another kind never becomes the recording.
void checkSound(const std::string& name, std::string bytes) {
  const auto format = AudioSource::formatFromExtension(extensionOf(name));
  if (!format) throw ArchiveError::io("the audio file is of a kind the archive does not keep");
  try {
    if (AudioSource(std::move(bytes), *format).seconds() > 0) return;
  } catch (const AudioCutError& failure) {
    throw ArchiveError::io("the audio file cannot be read as audio: " + failure.description());
  }
  throw ArchiveError::io("the audio file holds no sound");
}

} // namespace

Manifest EditedAudio::take(const LocalRecording& recording, Timestamp now) {
  auto manifest = recording.manifest;
  if (!manifest.audio) throw ArchiveError::io("the recording has no audio");
  auto& audio = *manifest.audio;
  std::string bytes;
  try {
    bytes = readFileContents(recording.dir / audio.file, FileContents::audioFileLimit);
  } catch (...) {
    throw ArchiveError::wrap(std::current_exception(), "read");
  }
  // Hashed from the very bytes checked: a file rewritten meanwhile is
  // unlike its manifest again and taken at the next look.
  audio.sha256 = Digest::sha256Hex(bytes);
  audio.bytes = bytes.size();
  checkSound(audio.file, std::move(bytes));
  audio.etag.reset();
  manifest.lastChangedAt = now;
  Archive::writeManifest(manifest, recording.dir);
  return manifest;
}

} // namespace velmora

#pragma once

#include "core/archive/Archive.h"
#include "core/audio/AudioDecoder.h"
#include "core/audio/AudioProbe.h"
#include "core/audio/AudioSource.h"
#include "core/audio/ImportFacts.h"
#include "core/audio/ImportPlan.h"
#include "core/audio/ImportResult.h"
#include "core/foundation/Timestamp.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace velmora {

// The steps of writing an imported recording, after each of which the
// checkpoint is called.
enum class ImportStep {
  // The audio is complete in its ".part" file.
  audioWritten,
  // The audio has its final name and passed the length check.
  audioStored,
  // The manifest is in the staging folder.
  manifestWritten,
};

// Brings one audio file from anywhere on disk into the archive as a new
// recording of origin "import": Ogg Opus and MP3 stored as they are, other
// audio converted to Ogg Opus. The recording is built in a hidden staging
// folder and placed only when complete and checked; the source file is
// never changed. A refusal writes nothing.
class ImportStore {
public:
  static constexpr std::string_view mp3File = "audio.mp3";
  static constexpr std::string_view oggFile = "audio.ogg";
  static constexpr std::string_view partSuffix = ".part";
  static constexpr std::size_t copyChunkBytes = 1'048'576;

  // Called with each step and the staging folder; a failure aborts the import.
  using Checkpoint = std::function<void(ImportStep step, const std::filesystem::path& stagingFolder)>;

  ImportStore(Archive archive, std::shared_ptr<AudioProbe> probe, std::shared_ptr<AudioDecoder> decoder);

  Checkpoint checkpoint = [](ImportStep, const std::filesystem::path&) {};

  // Imports `file` as the recording `id` (a new ID when none), named `name`
  // (else the file's name without its extension), starting at the date the
  // file records, else `date`, else its creation on disk, else `at`. Fails
  // with ArchiveError, FileSystemError, AudioEncodeError, CancellationError
  // (checked before anything is read, per copied chunk and per decoded
  // block) or the checkpoint's error; the archive is then as it was.
  ImportResult store(const std::filesystem::path& file, std::optional<std::string> id,
                     std::optional<std::string> name, std::optional<Timestamp> date, Timestamp at,
                     std::stop_token cancel = {}) const;

  // The recording that already holds the file: the one with this ID, or
  // one with the same bytes or, from the cloud, the same conversation.
  std::optional<std::string> holder(const std::filesystem::path& file, const std::optional<std::string>& id,
                                    std::optional<Timestamp> date, Timestamp at) const;
  // What `store` would do with the file now; writes nothing.
  ImportPlan plan(const std::filesystem::path& file, std::optional<Timestamp> date, Timestamp at) const;
  // The file's size, digest, lengths and start. Fails with ArchiveError when
  // its size or digest cannot be read.
  ImportFacts facts(const std::filesystem::path& file, std::optional<Timestamp> date, Timestamp now) const;

  // The playing time of a stored file in whole milliseconds. Fails with
  // ArchiveError when the file cannot be read, so that a read failure is
  // never taken for a short file.
  static std::uint64_t durationMs(const std::filesystem::path& file, AudioSource::Format format);

private:
  // Writes the audio and completes the manifest in the staging folder.
  void fill(const std::filesystem::path& stagingFolder, const std::filesystem::path& source,
            const ImportPlan& plan, const ImportFacts& facts, Manifest& manifest,
            std::stop_token cancel) const;
  void encode(const std::filesystem::path& source, const std::filesystem::path& part,
              std::stop_token cancel) const;

  Archive archive_;
  std::shared_ptr<AudioProbe> probe_;
  std::shared_ptr<AudioDecoder> decoder_;
};

} // namespace velmora

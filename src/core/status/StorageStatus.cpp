#include "core/status/StorageStatus.h"

#include "core/archive/ArchiveScan.h"
#include "core/bucket/BucketFiles.h"
#include "core/bucket/BucketPlace.h"
#include "core/foundation/FileContents.h"
#include "core/foundation/FileSystemError.h"
#include "core/foundation/SerdeJSON.h"
#include "core/foundation/Unicode.h"
#include "core/foundation/Url.h"
#include "core/s3/S3Credentials.h"
#include "core/settings/Config.h"
#include "core/settings/StorageState.h"
#include "core/speech/SpeechModelStatus.h"
#include "core/status/CountText.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace velmora {

namespace {

bool isLineBreak(char32_t scalar) {
  return scalar == U'\n' || scalar == U'\r' || scalar == U'\v' || scalar == U'\f' || scalar == 0x85 ||
         scalar == 0x2028 || scalar == 0x2029;
}

// The lines of the text, empty ones dropped: blank lines and the final
// line break make no difference.
std::vector<std::string> nonEmptyLines(std::string_view text) {
  std::vector<std::string> lines;
  std::u32string line;
  for (char32_t scalar : Unicode::scalars(text) + U'\n') {
    if (!isLineBreak(scalar)) {
      line.push_back(scalar);
      continue;
    }
    if (!line.empty()) lines.push_back(Unicode::toUtf8(line));
    line.clear();
  }
  return lines;
}

// The storage key file read by its own rules: UTF-8 text of exactly two
// non-empty lines, the access key ID and the secret, each a valid key part.
KeyPresence storageKeyPresence(const std::filesystem::path& file) {
  std::string bytes;
  try {
    bytes = readFileContents(file, FileContents::smallFileLimit);
  } catch (const FileSystemError& error) {
    return error.code() == ENOENT ? KeyPresence::missing : KeyPresence::unreadable;
  } catch (...) {
    return KeyPresence::unreadable;
  }
  if (!Unicode::isValidUtf8(bytes)) return KeyPresence::unreadable;
  const auto lines = nonEmptyLines(bytes);
  if (lines.size() != 2) return KeyPresence::unreadable;
  try {
    S3Credentials(lines[0], lines[1]);
  } catch (const S3Credentials::ParseError&) {
    return KeyPresence::unreadable;
  }
  return KeyPresence::file;
}

std::string hostOf(const std::string& endpoint) {
  const auto url = Url::parse(endpoint);
  if (!url || !url->host() || url->host()->empty()) return endpoint;
  return *url->host();
}

// The state recorded for this place; the empty state for anything else,
// a file that cannot be read or decoded included.
BucketState storageState(const Config& config) {
  const auto place = config.storagePlace();
  try {
    auto state = SerdeJSON::decode<BucketState>(
        readFileContents(config.paths.storageState(), FileContents::stateFileLimit));
    if (state.place == place.fingerprint) return state;
  } catch (...) {
  }
  return BucketState::empty(place);
}

// The file's size and modification time in milliseconds; none when it is
// missing or not a regular file (links followed).
struct Measured {
  std::uint64_t size;
  std::int64_t modifiedMs;
};

std::optional<Measured> measure(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return Measured{static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0)),
                  static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000};
}

bool isCopied(const BucketState::FileRecords& records, const std::string& name, const Measured& file) {
  const auto record = records.find(name);
  return record != records.end() && record->second.size == static_cast<std::int64_t>(file.size) &&
         record->second.modifiedMs == file.modifiedMs;
}

} // namespace

std::optional<StorageStatus> StorageStatus::load(const Config& config, const ArchiveScan* scan,
                                                 const StorageState& state) {
  const auto& settings = config.storage();
  if (!settings.enabled) return std::nullopt;
  StorageStatus status;
  status.key = storageKeyPresence(config.paths.storageKey());
  status.host = hostOf(config.storageEndpoint());
  status.bucket = settings.bucket;
  status.paused = state.paused;
  status.lastSuccessAt = state.lastSuccessAt;
  status.failed = static_cast<std::int64_t>(state.failuresAlerted.size());

  const auto bucketState = storageState(config);
  status.inboxFiles = bucketState.inboxFiles;
  status.inboxRefused = std::count_if(bucketState.inbox.begin(), bucketState.inbox.end(),
                                      [](const auto& entry) { return entry.second.refused.has_value(); });
  if (!scan) return status;
  const BucketState::FileRecords noRecords;
  for (const auto& [id, recording] : scan->recordings) {
    const auto records = bucketState.recordings.find(recording.manifest.id);
    const auto bytes =
        waitingBytes(recording, records == bucketState.recordings.end() ? noRecords : records->second,
                     settings.uploadVideos);
    if (!bytes) {
      ++status.stored;
      continue;
    }
    ++status.waiting;
    status.bytesWaiting += *bytes;
  }
  return status;
}

std::optional<std::uint64_t> StorageStatus::waitingBytes(const LocalRecording& recording,
                                                         const BucketState::FileRecords& records,
                                                         bool uploadVideos) {
  std::optional<std::uint64_t> waiting;
  for (const auto& name : BucketFiles::names(recording.manifest)) {
    if (!uploadVideos && BucketFiles::kind(name, &recording.manifest) == BucketFiles::Kind::video) continue;
    const auto file = measure(recording.dir / name);
    if (!file || isCopied(records, name, *file)) continue;
    waiting = waiting.value_or(0) + file->size;
  }
  return waiting;
}

std::string StorageStatus::placeLine() const { return bucket + " on " + host; }

std::string StorageStatus::countsLine() const {
  return CountText::recordings(stored) + " stored, " + std::to_string(waiting) + " waiting";
}

std::optional<std::string> StorageStatus::waitingSizeLine() const {
  if (waiting < 1 || bytesWaiting == 0) return std::nullopt;
  return SpeechModelStatus::size(bytesWaiting) + " to upload";
}

std::optional<std::string> StorageStatus::inboxLine() const {
  if (inboxFiles < 1) return std::nullopt;
  return CountText::files(inboxFiles) + " in the inbox";
}

std::optional<std::string> StorageStatus::keyLine() const {
  switch (key) {
  case KeyPresence::missing:
    return "No access key is stored";
  case KeyPresence::unreadable:
    return "The access key file cannot be read";
  case KeyPresence::file:
  case KeyPresence::environment:
    break;
  }
  return std::nullopt;
}

} // namespace velmora

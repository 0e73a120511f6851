#include "core/archive/ArchiveScanIndex.h"

#include "core/archive/ManifestPacking.h"
#include "core/foundation/Atomic.h"
#include "core/foundation/Error.h"
#include "core/foundation/FileContentsReader.h"
#include "core/foundation/FileSystemError.h"
#include "core/foundation/Log.h"
#include "core/foundation/PackReader.h"
#include "core/foundation/PackSource.h"
#include "core/foundation/Version.h"

#include <fmt/format.h>

// Compiled in, so that a launch loads no library for it.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

template <typename Io> void packFields(Io& io, Same<FileStamp> auto& stamp) {
  auto& [device, inode, size, modifiedNs, changedNs] = stamp;
  io(device, inode, size, modifiedNs, changedNs);
}

template <typename Io> void packFields(Io& io, Same<FileStatus> auto& status) {
  auto& [exists, regular, size, modifiedSeconds, modifiedNanoseconds] = status;
  io(exists, regular, size, modifiedSeconds, modifiedNanoseconds);
}

template <typename Io> void packFields(Io& io, Same<LocalRecording> auto& recording) {
  auto& [dir, manifest, filesMissing, manifestFile, audioFile] = recording;
  io(dir, manifest, filesMissing, manifestFile, audioFile);
}

namespace {

// The first line of the file: its format may change only with a new one.
// It names the version that wrote it too, so that a version whose records
// have other fields never reads another's index.
const std::string header = fmt::format("velmora scan index 2 {}\n", velmoraVersion);
// Written after the header: read back in another byte order it differs.
constexpr std::uint32_t byteOrderMark = 0x01020304;
// The file ends in the XXH3 hash of every byte before it, in the byte order
// of the rest: enough to find damage, and a small part of a launch's scan
// (zlib's CRC-32 took five times as long).
using Seal = std::uint64_t;
constexpr std::size_t sealSize = sizeof(Seal);
// What is written, and read, at a time.
constexpr std::size_t pieceSize = 256 * 1024;
// Far more than the index of the largest archive holds, about 1.5 KB per recording.
constexpr std::size_t fileLimit = 512 * 1024 * 1024;

RacyClean unpackStarted(PackReader& reader) {
  const auto device = reader.take<std::uint64_t>();
  const auto seconds = reader.take<std::int64_t>();
  const auto nanoseconds = reader.take<std::int64_t>();
  const auto type = reader.take<std::int64_t>();
  if (nanoseconds < 0 || nanoseconds > 999'999'999) PackReader::damaged();
  return RacyClean(static_cast<dev_t>(device),
                   timespec{static_cast<time_t>(seconds), static_cast<long>(nanoseconds)},
                   static_cast<long>(type));
}

// The seal of the bytes given so far.
class SealHash {
public:
  SealHash() : state_(XXH3_createState()) {
    if (!state_) throw std::bad_alloc();
    XXH3_64bits_reset(state_.get());
  }

  void add(std::string_view bytes) { XXH3_64bits_update(state_.get(), bytes.data(), bytes.size()); }

  std::string seal() const {
    std::string seal;
    PackWriter(seal).put(static_cast<Seal>(XXH3_64bits_digest(state_.get())));
    return seal;
  }

private:
  struct Free {
    void operator()(XXH3_state_t* state) const { XXH3_freeState(state); }
  };
  std::unique_ptr<XXH3_state_t, Free> state_;
};

// The index file read a piece at a time, so that no buffer as large as the
// file is made: its header, then its body for the unpacking, each byte into
// the checksum as it is read, then the seal.
class IndexFileSource final : public PackSource {
public:
  explicit IndexFileSource(FileContentsReader file) : file_(std::move(file)) {}

  // Whether the file starts with this program's header; reads past it.
  bool headerMatches() {
    const auto size = file_.expectedSize();
    if (size < header.size() + sealSize) return false;
    std::string first(header.size(), '\0');
    readExactly(first.data(), first.size());
    if (first != header) return false;
    hash_.add(first);
    unread_ = size - header.size() - sealSize;
    return true;
  }

  std::string_view more(std::string_view rest, std::size_t count) override {
    // The bytes not read yet go to the front; a value longer than a piece
    // makes room for itself.
    const auto kept = rest.size();
    if (kept > 0 && rest.data() != buffer_.data()) std::memmove(buffer_.data(), rest.data(), kept);
    const auto filled = std::min(std::max(count, pieceSize), kept + unread_);
    if (buffer_.size() < filled) buffer_.resize(filled);
    readExactly(buffer_.data() + kept, filled - kept);
    hash_.add({buffer_.data() + kept, filled - kept});
    unread_ -= filled - kept;
    return {buffer_.data(), filled};
  }

  std::size_t bytesLeft() const override { return unread_; }

  // Once the whole body is read: whether the seal that ends the file is the
  // checksum of every byte before it.
  bool sealHolds() {
    std::string seal(sealSize, '\0');
    readExactly(seal.data(), seal.size());
    char beyond = 0;
    return unread_ == 0 && seal == hash_.seal() && file_.read(&beyond, 1) == 0;
  }

private:
  // A file that ends before the size it had when opened is damaged.
  void readExactly(char* into, std::size_t count) {
    while (count > 0) {
      const auto got = file_.read(into, count);
      if (got == 0) PackReader::damaged();
      into += got;
      count -= got;
    }
  }

  FileContentsReader file_;
  std::string buffer_;
  std::size_t unread_ = 0;
  SealHash hash_;
};

// Adds the recordings of the index to `contents`, none of them twice and
// no folder holding two. Only what is kept is allocated one by one: what is
// dropped after the load would leave gaps between the kept recordings.
void unpackFolders(PackReader& reader, ArchiveScanIndex::Contents& contents) {
  const auto count = reader.take<std::uint32_t>();
  // Each recording takes more bytes than its stamp's: room beyond that
  // would be made for a count the bytes cannot hold.
  contents.manifestStamps.reserve(std::min<std::size_t>(count, reader.bytesLeft() / sizeof(FileStamp)));
  for (auto left = count; left > 0; --left) {
    const auto stamp = reader.take<FileStamp>();
    auto recording = reader.take<LocalRecording>();
    auto id = recording.manifest.id;
    auto& recordings = contents.scan.recordings;
    const auto before = recordings.size();
    // Kept in the order of their IDs: each goes in at the end without a search.
    const auto kept = recordings.try_emplace(recordings.end(), std::move(id), std::move(recording));
    if (recordings.size() == before) PackReader::damaged();
    contents.manifestStamps.emplace_back(&kept->second, stamp);
  }
  std::vector<std::string_view> dirs;
  dirs.reserve(contents.manifestStamps.size());
  for (const auto& [recording, stamp] : contents.manifestStamps) dirs.push_back(recording->dir.native());
  std::sort(dirs.begin(), dirs.end());
  if (std::adjacent_find(dirs.begin(), dirs.end()) != dirs.end()) PackReader::damaged();
}

} // namespace

std::optional<ArchiveScanIndex::Contents> ArchiveScanIndex::load(const std::filesystem::path& root) const {
  try {
    auto file = FileContentsReader::ifPresent(file_, fileLimit);
    if (!file) return std::nullopt;
    IndexFileSource source(std::move(*file));
    if (!source.headerMatches()) return std::nullopt;
    PackReader reader(source);
    if (reader.take<std::uint32_t>() != byteOrderMark || reader.take<std::string>() != root.native())
      return std::nullopt;
    Contents contents{unpackStarted(reader), {}, {}};
    unpackFolders(reader, contents);
    // What was unpacked counts only under a seal that holds.
    if (!reader.atEnd() || !source.sealHolds()) PackReader::damaged();
    return contents;
  } catch (const FileSystemError& failure) {
    Log::archive().error("cannot read the scan index ({}); the archive is read whole",
                         pub(failure.description()));
  } catch (const DecodingError&) {
    Log::archive().error("the scan index is damaged; the archive is read whole");
  }
  return std::nullopt;
}

void ArchiveScanIndex::save(const std::filesystem::path& root, const RacyClean& started,
                            const std::vector<Kept>& folders) const {
  // A temporary file a kill leaves in the application's folder is cleared
  // by the next sync, with those of the other state files.
  try {
    // Written in pieces: the index is nearly as large as the scan it keeps,
    // and a buffer of all of it would take that much memory again.
    Atomic::writePieces(file_, Atomic::secretMode, [&](const Atomic::PieceWriter& put) {
      SealHash hash;
      std::string piece(header);
      const auto flush = [&] {
        hash.add(piece);
        put(piece);
        piece.clear();
      };
      PackWriter writer(piece);
      const auto at = started.at();
      writer(byteOrderMark, root.native(), static_cast<std::uint64_t>(started.device()),
             static_cast<std::int64_t>(at.tv_sec), static_cast<std::int64_t>(at.tv_nsec),
             static_cast<std::int64_t>(started.fileSystemType()), static_cast<std::uint32_t>(folders.size()));
      for (const auto& folder : folders) {
        writer(folder.manifestStamp, folder.recording);
        if (piece.size() >= pieceSize) flush();
      }
      flush();
      put(hash.seal());
    });
  } catch (...) {
    Log::archive().error("cannot keep the scan index: {}", pub(describeError(std::current_exception())));
  }
}

} // namespace velmora

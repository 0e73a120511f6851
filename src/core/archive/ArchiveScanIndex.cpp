#include "core/archive/ArchiveScanIndex.h"

#include "core/archive/ManifestPacking.h"
#include "core/foundation/Atomic.h"
#include "core/foundation/Error.h"
#include "core/foundation/FileContents.h"
#include "core/foundation/FileSystemError.h"
#include "core/foundation/Log.h"
#include "core/foundation/PackReader.h"
#include "core/foundation/Version.h"

#include <fmt/format.h>

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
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
const std::string header = fmt::format("velmora scan index 1 {}\n", velmoraVersion);
// Written after the header: read back in another byte order it differs.
constexpr std::uint32_t byteOrderMark = 0x01020304;
// The file ends in the CRC-32 of every byte before it, in the byte order of
// the rest: enough to find damage, and no cryptographic library is loaded
// at launch for it.
constexpr std::size_t sealSize = sizeof(std::uint32_t);
// What is written at a time.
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

// The CRC-32 of `bytes` continued from `crc`, that of the bytes before them.
std::uint32_t crcOf(std::string_view bytes, std::uint32_t crc = 0) {
  while (!bytes.empty()) {
    const auto piece = std::min<std::size_t>(bytes.size(), std::numeric_limits<uInt>::max());
    crc = static_cast<std::uint32_t>(
        ::crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(piece)));
    bytes.remove_prefix(piece);
  }
  return crc;
}

std::string sealOf(std::uint32_t crc) {
  std::string seal;
  PackWriter(seal).put(crc);
  return seal;
}

// The bytes between the header and the seal; none when they are of another
// format or damaged.
std::optional<std::string_view> sealedBody(std::string_view bytes) {
  if (!bytes.starts_with(header) || bytes.size() < header.size() + sealSize) return std::nullopt;
  const auto sealStart = bytes.size() - sealSize;
  if (bytes.substr(sealStart) != sealOf(crcOf(bytes.substr(0, sealStart)))) {
    Log::archive().error("the scan index is damaged; the archive is read whole");
    return std::nullopt;
  }
  return bytes.substr(header.size(), sealStart - header.size());
}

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
    const auto [kept, added] = contents.scan.recordings.try_emplace(std::move(id), std::move(recording));
    if (!added) PackReader::damaged();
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
  std::string bytes;
  try {
    bytes = readFileContents(file_, fileLimit);
  } catch (const FileSystemError& failure) {
    if (failure.code() != ENOENT)
      Log::archive().error("cannot read the scan index ({}); the archive is read whole",
                           pub(failure.description()));
    return std::nullopt;
  }
  const auto body = sealedBody(bytes);
  if (!body) return std::nullopt;
  try {
    PackReader reader(*body);
    if (reader.take<std::uint32_t>() != byteOrderMark || reader.take<std::string>() != root.native())
      return std::nullopt;
    Contents contents{unpackStarted(reader), {}, {}};
    unpackFolders(reader, contents);
    if (!reader.atEnd()) PackReader::damaged();
    return contents;
  } catch (const DecodingError&) {
    // Sealed, yet not as this program writes it: none of it is trusted.
    Log::archive().error("the scan index is damaged; the archive is read whole");
    return std::nullopt;
  }
}

void ArchiveScanIndex::save(const std::filesystem::path& root, const RacyClean& started,
                            const std::vector<Kept>& folders) const {
  // A temporary file a kill leaves in the application's folder is cleared
  // by the next sync, with those of the other state files.
  try {
    // Written in pieces: the index is nearly as large as the scan it keeps,
    // and a buffer of all of it would take that much memory again.
    Atomic::writePieces(file_, Atomic::secretMode, [&](const Atomic::PieceWriter& put) {
      std::uint32_t crc = 0;
      std::string piece(header);
      const auto flush = [&] {
        crc = crcOf(piece, crc);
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
      put(sealOf(crc));
    });
  } catch (...) {
    Log::archive().error("cannot keep the scan index: {}", pub(describeError(std::current_exception())));
  }
}

} // namespace velmora

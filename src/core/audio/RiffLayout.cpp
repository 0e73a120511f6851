#include "core/audio/RiffLayout.h"

#include "core/foundation/FileSystemError.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::RiffLayout {

namespace {

constexpr std::uint64_t chunkHeaderBytes = 8;

struct ChunkHeader {
  std::string id;
  std::uint64_t size = 0;
};

// False when the file ends before `count` bytes from `offset`.
bool readExactly(FileContentsReader& in, char* into, std::size_t count, std::uint64_t offset) {
  for (std::size_t done = 0; done < count;) {
    const auto got = in.readAt(into + done, count - done, offset + done);
    if (got == 0) return false;
    done += got;
  }
  return true;
}

std::optional<ChunkHeader> chunkAt(FileContentsReader& in, std::uint64_t offset) {
  char bytes[chunkHeaderBytes];
  if (!readExactly(in, bytes, sizeof bytes, offset)) return std::nullopt;
  std::uint64_t size = 0;
  for (int i = 7; i >= 4; --i) size = (size << 8) | static_cast<unsigned char>(bytes[i]);
  return ChunkHeader{std::string(bytes, 4), size};
}

// Whether every chunk from `start` on ends within `end`. At the top level
// the sound data may run past it, and the chunks of a list are checked too
// (one level deep, so the check needs no stack in proportion to the file).
// `dataSize` is the size of the sound data where a 64-bit form keeps it
// apart, as readers take it. Each step moves on by at least a header.
bool chunksFit(FileContentsReader& in, std::uint64_t start, std::uint64_t end, bool topLevel,
               std::optional<std::uint64_t> dataSize) {
  for (auto at = start; at + chunkHeaderBytes <= end;) {
    const auto chunk = chunkAt(in, at);
    if (!chunk) return false;
    const bool data = topLevel && chunk->id == "data";
    const auto size = data && dataSize ? *dataSize : chunk->size;
    if (size > end - at - chunkHeaderBytes) return data;
    const auto chunkEnd = at + chunkHeaderBytes + size;
    if (topLevel && chunk->id == "LIST" && size >= 4 &&
        !chunksFit(in, at + chunkHeaderBytes + 4, chunkEnd, false, std::nullopt))
      return false;
    at = chunkEnd + (size & 1);
  }
  return true;
}

// The size of the sound data in the "ds64" chunk that opens RF64 and BW64
// files, after the size of the whole; none where it cannot be read.
std::optional<std::uint64_t> wideDataSize(FileContentsReader& in, std::uint64_t formBytes) {
  const auto ds64 = chunkAt(in, formBytes);
  if (!ds64 || ds64->id != "ds64" || ds64->size < 16) return std::nullopt;
  char bytes[8];
  if (!readExactly(in, bytes, sizeof bytes, formBytes + chunkHeaderBytes + 8)) return std::nullopt;
  std::uint64_t size = 0;
  for (int i = 7; i >= 0; --i) size = (size << 8) | static_cast<unsigned char>(bytes[i]);
  return size;
}

} // namespace

bool holdsWhatItAnnounces(FileContentsReader& file) {
  const auto size = static_cast<std::uint64_t>(file.expectedSize());
  try {
    char form[12];
    if (!readExactly(file, form, sizeof form, 0)) return true;
    const std::string_view id(form, 4);
    if (id == "RIFF") return chunksFit(file, sizeof form, size, true, std::nullopt);
    // A 64-bit form without its "ds64" chunk is refused by the reader itself.
    if (id != "RF64" && id != "BW64") return true;
    const auto dataSize = wideDataSize(file, sizeof form);
    return !dataSize || chunksFit(file, sizeof form, size, true, dataSize);
  } catch (const FileSystemError&) {
    return true;
  }
}

} // namespace velmora::RiffLayout

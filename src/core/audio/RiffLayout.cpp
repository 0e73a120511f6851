#include "core/audio/RiffLayout.h"

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

namespace velmora::RiffLayout {

namespace {

constexpr std::uint64_t chunkHeaderBytes = 8;

struct ChunkHeader {
  std::string id;
  std::uint64_t size = 0;
};

std::optional<ChunkHeader> chunkAt(std::ifstream& in, std::uint64_t offset) {
  char bytes[chunkHeaderBytes];
  in.seekg(static_cast<std::streamoff>(offset));
  if (!in.read(bytes, sizeof bytes)) return std::nullopt;
  std::uint64_t size = 0;
  for (int i = 7; i >= 4; --i) size = (size << 8) | static_cast<unsigned char>(bytes[i]);
  return ChunkHeader{std::string(bytes, 4), size};
}

// Whether every chunk from `start` on ends within `end`. At the top level
// the sound data may run past it, and the chunks of a list are checked too
// (one level deep, so the check needs no stack in proportion to the file).
// Each step moves on by at least a header.
bool chunksFit(std::ifstream& in, std::uint64_t start, std::uint64_t end, bool topLevel) {
  for (auto at = start; at + chunkHeaderBytes <= end;) {
    const auto chunk = chunkAt(in, at);
    if (!chunk) return false;
    const auto chunkEnd = at + chunkHeaderBytes + chunk->size;
    if (chunkEnd > end) return topLevel && chunk->id == "data";
    if (topLevel && chunk->id == "LIST" && chunk->size >= 4 &&
        !chunksFit(in, at + chunkHeaderBytes + 4, chunkEnd, false))
      return false;
    at = chunkEnd + (chunk->size & 1);
  }
  return true;
}

} // namespace

bool holdsWhatItAnnounces(const std::filesystem::path& file) {
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  if (error) return true;
  std::ifstream in(file, std::ios::binary);
  char form[12];
  if (!in.read(form, sizeof form) || std::string_view(form, 4) != "RIFF") return true;
  return chunksFit(in, sizeof form, size, true);
}

} // namespace velmora::RiffLayout

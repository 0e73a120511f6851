#pragma once

#include "core/audio/OggOpusPager.h"
#include "core/foundation/FileDescriptor.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmora {

// Streams an Ogg Opus file to an open file: the header pages when made, each
// page as soon as it is complete, the last page at the end. Owns the file and
// closes it when it goes.
class OggOpusWriter {
public:
  // Writes the identification and comment pages. Throws FileSystemError
  // ("write") when they cannot be written.
  OggOpusWriter(FileDescriptor file, std::int64_t preSkip, std::uint32_t serial);

  // Throws AudioCutError for a packet too large for a page, FileSystemError
  // ("write") when a completed page cannot be written.
  void append(std::string_view packet, std::int64_t samples);

  // Writes the last page, its granule capped at `length` + pre-skip when a
  // length is given, and flushes the file to disk. Throws FileSystemError
  // ("write" or "fsync").
  void finish(std::optional<std::int64_t> length);

private:
  void write(std::string_view bytes);

  FileDescriptor file_;
  std::int64_t preSkip_;
  OggOpus::Pager pager_;
};

} // namespace velmora

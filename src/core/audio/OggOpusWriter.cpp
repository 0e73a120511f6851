/*
 * Passes the pager's bytes straight to the file, so pages land in the order of the calls: header,
 * completed pages, last page, then the flush to disk.
 */
#include "core/audio/OggOpusWriter.h"

#include "core/audio/OggOpus.h"
#include "core/foundation/FileSystemError.h"
#include "core/foundation/FileWrite.h"

#include <unistd.h>

#include <cerrno>

namespace velmora {

OggOpusWriter::OggOpusWriter(FileDescriptor file, std::int64_t preSkip, std::uint32_t serial)
    : file_(std::move(file)), preSkip_(preSkip), pager_(OggOpus::head(preSkip), serial) {
  write(pager_.header());
}

void OggOpusWriter::append(std::string_view packet, std::int64_t samples) {
  write(pager_.append(packet, samples));
}

void OggOpusWriter::finish(std::optional<std::int64_t> length) {
  // Granules count the pre-skip too: a length of 48000 with a pre-skip of 312 caps the last one at
  // 48312.
  write(pager_.finish(length ? std::optional(*length + preSkip_) : std::nullopt));
  if (::fsync(file_.get()) != 0) throw FileSystemError("fsync", errno);
}

void OggOpusWriter::write(std::string_view bytes) { writeAll(file_.get(), bytes); }

} // namespace velmora

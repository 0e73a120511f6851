/*
 * Feeds FFmpeg from a FileContentsReader through I/O callbacks instead of letting it open a path
 * itself. The constructor opens the file and creates the I/O context, newFormat attaches that
 * context to a format, and FFmpeg then calls read and seek, which share position_.
 */
#include "core/audio/FFmpegInput.h"

#include "core/audio/AudioDecodeError.h"
#include "core/audio/FFmpegLibraries.h"
#include "core/foundation/FileSystemError.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace velmora {

namespace {

constexpr int bufferSize = 64 * 1024;

[[noreturn]] void failOpen(int errorNumber) {
  throw AudioDecodeError::unreadable(std::string("open: ") + std::strerror(errorNumber));
}

FileContentsReader openedFile(const std::filesystem::path& file) {
  try {
    return FileContentsReader(AT_FDCWD, file.c_str(), FileContentsReader::anySize);
  } catch (const FileSystemError& error) {
    failOpen(error.code());
  }
}

} // namespace

FFmpegInput::FFmpegInput(const std::filesystem::path& file) : file_(openedFile(file)) {
  auto* buffer = static_cast<unsigned char*>(ffmpeg().av_malloc(bufferSize));
  // The 0 makes the context read-only; `this` comes back as opaque in read and seek, so the
  // context is tied to this object's address.
  if (buffer) context_ = ffmpeg().avio_alloc_context(buffer, bufferSize, 0, this, &read, nullptr, &seek);
  // A failed av_malloc also ends here, and av_free accepts its null. The destructor does not run
  // when a constructor throws, so the buffer is released by hand.
  if (!context_) {
    ffmpeg().av_free(buffer);
    failOpen(ENOMEM);
  }
}

FFmpegInput::~FFmpegInput() {
  // FFmpeg may have replaced the buffer it was given.
  ffmpeg().av_freep(&context_->buffer);
  ffmpeg().avio_context_free(&context_);
}

AVFormatContext* FFmpegInput::newFormat() {
  AVFormatContext* format = ffmpeg().avformat_alloc_context();
  if (!format) failOpen(ENOMEM);
  format->pb = context_;
  // No protocol at all: whatever the file names (a playlist's segments, a
  // script's files) is refused, also by the inner readers that copy this
  // list.
  if (ffmpeg().av_opt_set(format, "protocol_whitelist", "", 0) < 0) {
    ffmpeg().avformat_free_context(format);
    failOpen(ENOMEM);
  }
  return format;
}

int FFmpegInput::read(void* opaque, std::uint8_t* buffer, int size) {
  auto& input = *static_cast<FFmpegInput*>(opaque);
  try {
    const auto count =
        input.file_.readAt(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(size), input.position_);
    // FFmpeg expects the end of the input as AVERROR_EOF, not as a count of zero.
    if (count == 0) return AVERROR_EOF;
    input.position_ += count;
    return static_cast<int>(count);
  } catch (const FileSystemError& error) {
    // An exception must not pass through FFmpeg's C frames, so it becomes a negative error code.
    return AVERROR(error.code());
  }
}

std::int64_t FFmpegInput::seek(void* opaque, std::int64_t offset, int whence) {
  auto& input = *static_cast<FFmpegInput*>(opaque);
  const auto size = static_cast<std::int64_t>(input.file_.expectedSize());
  std::int64_t base = 0;
  // AVSEEK_FORCE is a flag that may be combined with whence, so it is masked off before the
  // comparison.
  switch (whence & ~AVSEEK_FORCE) {
  case AVSEEK_SIZE:
    return size;
  case SEEK_SET:
    break;
  case SEEK_CUR:
    base = static_cast<std::int64_t>(input.position_);
    break;
  case SEEK_END:
    base = size;
    break;
  default:
    return AVERROR(EINVAL);
  }
  // With base 1000, offset -1001 is refused and -1000 lands on 0; the second test keeps base +
  // offset from overflowing.
  if (offset < -base || offset > std::numeric_limits<std::int64_t>::max() - base) return AVERROR(EINVAL);
  input.position_ = static_cast<std::uint64_t>(base + offset);
  return base + offset;
}

} // namespace velmora

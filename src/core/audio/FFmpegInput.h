#pragma once

#include "core/foundation/FileContentsReader.h"

#include <cstdint>
#include <filesystem>

struct AVFormatContext;
struct AVIOContext;

namespace velmora {

// The one file FFmpeg reads, through the stored files' reader: only a
// regular file, opened without blocking. The format context it opens may
// open nothing else, so a playlist or a concatenation script that names
// other files or addresses fails to open instead of reading them: a file is
// read as itself alone. Fails with AudioDecodeError ("open: " and the
// reason) when the file cannot be opened.
class FFmpegInput {
public:
  explicit FFmpegInput(const std::filesystem::path& file);
  ~FFmpegInput();
  FFmpegInput(const FFmpegInput&) = delete;
  FFmpegInput& operator=(const FFmpegInput&) = delete;

  // The reader the checks before FFmpeg look through.
  FileContentsReader& file() { return file_; }
  // A format context that reads this input, to be opened with
  // avformat_open_input; it must go before this input does.
  AVFormatContext* newFormat();

private:
  static int read(void* opaque, std::uint8_t* buffer, int size);
  static std::int64_t seek(void* opaque, std::int64_t offset, int whence);

  FileContentsReader file_;
  std::uint64_t position_ = 0;
  AVIOContext* context_ = nullptr;
};

} // namespace velmora

/*
 * Puts sound and pictures from different callers on one timeline. All work runs through executor_,
 * which guards the clock, the file and the flags. Audio blocks begin the stretches of clock_, and
 * that clock turns a picture's host time into media time. After a failure or finish(), appended
 * data is ignored.
 */
#include "app/capture/MovieWriter.h"

#include "app/capture/MovieFile.h"

#include <algorithm>
#include <exception>

namespace velmora {

namespace {

constexpr std::uint64_t nanosPerSecond = 1'000'000'000;

} // namespace

MovieWriter::MovieWriter(const std::filesystem::path& url, VideoFrameSize size, Report report)
    : file_(std::make_unique<MovieFile>(url, size)), report_(std::move(report)),
      clock_(MovieFile::sampleRate) {}

MovieWriter::~MovieWriter() { finish(); }

void MovieWriter::appendAudio(std::span<const float> samples, std::int64_t position,
                              std::optional<std::uint64_t> stretchBegins) {
  executor_.run([&] {
    // Comes before the early return, so a block without samples can still begin a stretch.
    if (stretchBegins) clock_.beginStretch(*stretchBegins, position);
    if (failed_ || finished_ || samples.empty()) return;
    try {
      file_->writeAudio(samples, position);
      // The movie's length is the latest end seen: 480 samples at 48,000 end at 48,480, or 1.01
      // seconds.
      const auto end = static_cast<std::uint64_t>(std::max<std::int64_t>(position, 0)) + samples.size();
      writtenNanos_ =
          std::max(writtenNanos_, end * nanosPerSecond / static_cast<std::uint64_t>(clock_.sampleRate()));
    } catch (const std::exception&) {
      fail();
    }
  });
}

void MovieWriter::pause() {
  executor_.run([&] { clock_.pause(); });
}

void MovieWriter::appendVideo(Frame frame) {
  executor_.run([&] {
    // The picture is let go when this step ends, appended or not.
    const FramePicture picture = std::move(frame.surface);
    if (failed_ || finished_) return;
    const std::int64_t hostNanos = frame.time.nanoseconds();
    if (hostNanos < 0) return;
    const auto media = clock_.mediaNanos(static_cast<std::uint64_t>(hostNanos));
    // Drops pictures outside a stretch and those not later than the last one written.
    if (!media || (lastFrame_ && *media <= *lastFrame_)) return;
    try {
      file_->writeVideo(*picture, *media);
      frames_ += 1;
      lastFrame_ = media;
      writtenNanos_ = std::max(writtenNanos_, *media);
    } catch (const std::exception&) {
      fail();
    }
  });
}

std::optional<MovieWritten> MovieWriter::finish() {
  return executor_.run([&]() -> std::optional<MovieWritten> {
    if (finished_) return std::nullopt;
    finished_ = true;
    bool closed = true;
    try {
      // Tried even after a failed append, though the result is then absent.
      file_->close();
    } catch (const std::exception&) {
      closed = false;
    }
    if (failed_ || !closed) return std::nullopt;
    return MovieWritten{writtenNanos_ / 1'000'000, frames_.load()};
  });
}

void MovieWriter::fail() {
  // Later failures stay silent, so the report goes out once.
  if (failed_) return;
  failed_ = true;
  report_(CaptureEvent::of(CaptureEvent::Kind::movieFailed));
}

} // namespace velmora

#pragma once

#include "core/audio/ByteRange.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The MPEG audio Layer III frames of an MP3 file, found without decoding.
namespace velmora::MP3Frames {

struct Frame {
  // The whole frame, header included.
  ByteRange range;
  // Samples per frame / sample rate.
  double seconds = 0;
  bool operator==(const Frame&) const = default;
};

// What a frame header at the start of `bytes` says: the frame's length in
// bytes and its duration; none when it is no valid Layer III header.
struct Header {
  std::int64_t length = 0;
  std::int64_t samples = 0;
  std::int64_t sampleRate = 0;
  bool operator==(const Header&) const = default;
};
std::optional<Header> header(std::string_view bytes);

// Whether a frame carries a VBR information tag ("Xing", "Info", "VBRI")
// where encoders put it.
bool isInformationFrame(std::string_view frame);

// A silent information frame ("Info", the frame count) with the sample rate
// of the frame header `header` (its first four bytes) and its bit rate, or
// the lowest one whose frame holds the tag, placed where decoders look for
// it; it tells readers that the frames after it are all audio.
std::string informationFrame(std::string_view header, std::uint32_t frames);

// The audio frames in file order, skipping a leading ID3v2 tag, bytes
// between frames, a frame cut off at the end and a first information frame.
// Throws AudioCutError ("no MP3 frames") when there are none.
std::vector<Frame> parse(std::string_view bytes);

} // namespace velmora::MP3Frames

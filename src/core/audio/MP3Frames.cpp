/*
 * Finds MPEG Layer III frames in a byte string and builds the silent frame that states a frame
 * count. header decodes four bytes into a frame's length, samples and rate; parse applies it from
 * the end of a leading ID3v2 tag onwards, and informationFrame uses it to check and size the frame
 * it makes.
 */
#include "core/audio/MP3Frames.h"

#include "core/audio/AudioCutError.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace velmora::MP3Frames {

namespace {

constexpr int mpeg1 = 3;
constexpr int mpeg2 = 2;
constexpr int mpeg25 = 0;
constexpr int layer3 = 1;

constexpr std::array<std::int64_t, 15> mpeg1BitRates{0,   32,  40,  48,  56,  64,  80, 96,
                                                     112, 128, 160, 192, 224, 256, 320};
constexpr std::array<std::int64_t, 15> mpeg2BitRates{0,  8,  16, 24,  32,  40,  48, 56,
                                                     64, 80, 96, 112, 128, 144, 160};
constexpr std::array<std::int64_t, 3> mpeg1SampleRates{44'100, 48'000, 32'000};

std::uint8_t byteAt(std::string_view bytes, std::size_t offset) {
  return static_cast<std::uint8_t>(bytes[offset]);
}

// Where the audio starts: after an ID3v2 tag, its size a 28-bit synchsafe
// number, and its footer when the flags announce one.
std::size_t audioStart(std::string_view bytes) {
  if (bytes.size() < 10 || !bytes.starts_with("ID3")) return 0;
  std::size_t size = 0;
  // Each byte carries seven bits: 0, 0, 2, 1 give 2 * 128 + 1 = 257, so the audio starts at 267
  // without a footer.
  for (std::size_t i = 6; i < 10; ++i) size = (size << 7) | (byteAt(bytes, i) & 0x7F);
  const std::size_t footer = (byteAt(bytes, 5) & 0x10) ? 10 : 0;
  return 10 + size + footer;
}

} // namespace

std::optional<Header> header(std::string_view bytes) {
  if (bytes.size() < 4) return std::nullopt;
  const std::uint8_t b0 = byteAt(bytes, 0), b1 = byteAt(bytes, 1), b2 = byteAt(bytes, 2);
  // The sync pattern is eleven set bits: the whole first byte and the top three of the second.
  if (b0 != 0xFF || b1 < 0xE0) return std::nullopt;
  const int version = (b1 >> 3) & 3;
  if (version != mpeg1 && version != mpeg2 && version != mpeg25) return std::nullopt;
  if (((b1 >> 1) & 3) != layer3) return std::nullopt;
  const int bitRateIndex = b2 >> 4;
  const int sampleRateIndex = (b2 >> 2) & 3;
  // Index 0 means a free bit rate, which gives no length to compute; bit rate index 15 and sample
  // rate index 3 are not valid.
  if (bitRateIndex < 1 || bitRateIndex > 14 || sampleRateIndex == 3) return std::nullopt;

  const bool isMpeg1 = version == mpeg1;
  const std::int64_t bitRate = (isMpeg1 ? mpeg1BitRates : mpeg2BitRates)[bitRateIndex];
  // The lower versions halve or quarter the MPEG-1 rates: 44,100 Hz becomes 22,050 or 11,025.
  const std::int64_t divisor = isMpeg1 ? 1 : version == mpeg2 ? 2 : 4;
  const std::int64_t sampleRate = mpeg1SampleRates[sampleRateIndex] / divisor;
  const std::int64_t coefficient = isMpeg1 ? 144 : 72;
  const std::int64_t padding = (b2 >> 1) & 1;
  // For MPEG-1 at 128 kbit/s and 44,100 Hz, 144 * 128,000 / 44,100 is cut to 417 bytes, or 418
  // with the padding byte.
  return Header{coefficient * bitRate * 1000 / sampleRate + padding, isMpeg1 ? 1152 : 576, sampleRate};
}

bool isInformationFrame(std::string_view frame) {
  const std::size_t first = 4;
  if (frame.size() < 8) return false;
  // Stops where four bytes still fit; the size check above keeps the subtraction from wrapping and
  // leaves at least one position to test.
  const std::size_t last = std::min(frame.size() - 4, std::size_t{40});
  for (std::size_t p = first; p <= last; ++p) {
    const std::string_view tag = frame.substr(p, 4);
    if (tag == "Xing" || tag == "Info" || tag == "VBRI") return true;
  }
  return false;
}

std::string informationFrame(std::string_view header, std::uint32_t frames) {
  std::string frame(header.substr(0, 4));
  // A checksum would sit between the header and the side information and shift the tag by two
  // bytes.
  frame[1] = static_cast<char>(byteAt(frame, 1) | 0x01); // no checksum follows the header
  if (!MP3Frames::header(frame)) throw std::invalid_argument("not an MP3 frame header");
  // The tag follows the side information, whose size depends on the
  // version and on whether the frame is mono.
  const bool mono = (byteAt(frame, 3) >> 6) == 3;
  const bool isMpeg1 = ((byteAt(frame, 1) >> 3) & 3) == mpeg1;
  const std::size_t sideInformation = isMpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
  std::string tag = "Info";
  tag += std::string("\0\0\0\x01", 4); // flags: the frame count is present
  for (int shift = 24; shift >= 0; shift -= 8) tag.push_back(static_cast<char>((frames >> shift) & 0xFF));
  // The lowest MPEG-2 bit rates make frames too short for the tag; the frame
  // is silent, so a higher bit rate takes nothing from the audio.
  const std::size_t tagEnd = 4 + sideInformation + tag.size();
  // Adding 0x10 raises the bit rate index by one. At MPEG-2, mono, 24,000 Hz and 8 kbit/s a frame
  // has 24 bytes but the tag ends at 4 + 9 + 12 = 25, so one step to 16 kbit/s gives 48.
  while (static_cast<std::size_t>(MP3Frames::header(frame)->length) < tagEnd)
    frame[2] = static_cast<char>(byteAt(frame, 2) + 0x10);
  frame.resize(static_cast<std::size_t>(MP3Frames::header(frame)->length), '\0');
  frame.replace(4 + sideInformation, tag.size(), tag);
  return frame;
}

std::vector<Frame> parse(std::string_view bytes) {
  std::vector<Frame> frames;
  bool first = true;
  std::size_t i = audioStart(bytes);
  while (i + 4 <= bytes.size()) {
    const auto found = header(bytes.substr(i));
    // A frame cut off by the end of the data is not taken; the search moves on by one byte, as it
    // does after bytes that are no header.
    if (!found || found->length > static_cast<std::int64_t>(bytes.size() - i)) {
      ++i;
      continue;
    }
    const auto length = static_cast<std::size_t>(found->length);
    // Only the first frame found can be left out as an information frame, since it holds no audio;
    // a later one with such a tag counts as audio.
    if (!(first && isInformationFrame(bytes.substr(i, length)))) {
      const auto start = static_cast<std::int64_t>(i);
      // Offsets count from the start of `bytes`, tag included, with the end exclusive; 1152
      // samples at 44,100 Hz last about 0.026 seconds.
      frames.push_back(Frame{{start, start + found->length},
                             static_cast<double>(found->samples) / static_cast<double>(found->sampleRate)});
    }
    first = false;
    i += length;
  }
  if (frames.empty()) throw AudioCutError::unsupported("no MP3 frames");
  return frames;
}

} // namespace velmora::MP3Frames

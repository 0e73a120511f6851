/*
 * Checks how MP3Frames reads a four-byte header and walks through a file frame by frame. For
 * synthetic files, frame() asks the parser under test for the length and fills up to it, so the
 * header table with its literal lengths anchors the other expectations. Parsing yields byte ranges
 * and durations without tags, junk, a leading information frame or a cut-off end, and throws an
 * AudioCutError when no frame remains. The last test sums the durations in files from a real
 * encoder.
 */
#include "core/audio/MP3Frames.h"
#include "core/audio/AudioCutError.h"

#include "support/AudioTools.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// A frame of the length its header gives, filled after the header.
std::string frame(std::uint8_t b1, std::uint8_t b2, char fill = '\0') {
  // The list of characters keeps the zero as a fourth byte. A header that does not parse throws
  // below, so a mistaken byte stops the test instead of producing a wrong file.
  const std::string header{static_cast<char>(0xFF), static_cast<char>(b1), static_cast<char>(b2), '\0'};
  const auto parsed = MP3Frames::header(header);
  if (!parsed) throw std::logic_error("not a frame header");
  return header + std::string(static_cast<std::size_t>(parsed->length) - 4, fill);
}

// MPEG-1 Layer III, 128 kbit/s, 44.1 kHz: 417 bytes, 1,152 samples.
std::string plainFrame(char fill = '\0') { return frame(0xFB, 0x90, fill); }

// Overwrites bytes in place and inserts none, so a tag that fits leaves the frame its length and
// the next frame its offset.
std::string withTag(std::string frame, std::string_view tag, std::size_t offset) {
  frame.replace(offset, tag.size(), tag);
  return frame;
}

TEST(MP3FramesTest, HeaderGivesLengthAndDurationForEveryVersion) {
  struct Case {
    std::uint8_t b1, b2;
    std::optional<MP3Frames::Header> expected;
  };
  // The length is 144 * bit rate / sample rate for frames of 1,152 samples and 72 * bit rate /
  // sample rate for those of 576, rounded down, plus one byte if padded. 144 * 128,000 / 44,100 =
  // 417.96 gives 417, or 418 with padding.
  const Case cases[] = {
      {0xFB, 0x90, MP3Frames::Header{417, 1'152, 44'100}}, // MPEG-1, 128 kbit/s
      {0xFB, 0x92, MP3Frames::Header{418, 1'152, 44'100}}, // padded
      {0xFB, 0x94, MP3Frames::Header{384, 1'152, 48'000}},
      {0xFA, 0x18, MP3Frames::Header{144, 1'152, 32'000}},   // 32 kbit/s, no CRC bit set
      {0xFB, 0xE0, MP3Frames::Header{1'044, 1'152, 44'100}}, // 320 kbit/s
      {0xF3, 0x80, MP3Frames::Header{208, 576, 22'050}},     // MPEG-2, 64 kbit/s
      {0xF3, 0x84, MP3Frames::Header{192, 576, 24'000}},
      {0xF3, 0xE8, MP3Frames::Header{720, 576, 16'000}}, // 160 kbit/s
      {0xE3, 0x10, MP3Frames::Header{52, 576, 11'025}},  // MPEG-2.5, 8 kbit/s
      {0xE3, 0x18, MP3Frames::Header{72, 576, 8'000}},   // 8 kbit/s at 8 kHz
      {0xE3, 0x1A, MP3Frames::Header{73, 576, 8'000}},   // padded
      {0xEB, 0x90, std::nullopt},                        // reserved version
      {0xFD, 0x90, std::nullopt},                        // Layer II
      {0xFF, 0x90, std::nullopt},                        // Layer I
      {0xF9, 0x90, std::nullopt},                        // reserved layer
      {0xFB, 0x00, std::nullopt},                        // free bit rate
      {0xFB, 0xF0, std::nullopt},                        // bad bit rate
      {0xFB, 0x9C, std::nullopt},                        // reserved sample rate
      {0xDB, 0x90, std::nullopt},                        // sync bits incomplete
  };
  for (const auto& c : cases) {
    const std::string header{static_cast<char>(0xFF), static_cast<char>(c.b1), static_cast<char>(c.b2), '\0'};
    EXPECT_EQ(MP3Frames::header(header), c.expected) << std::hex << int(c.b1) << " " << int(c.b2);
  }
  EXPECT_EQ(MP3Frames::header(std::string("\xFF\xFB\x90", 3)), std::nullopt); // fewer than four bytes
}

TEST(MP3FramesTest, FramesFollowOneAnotherWithTheirDurations) {
  const std::string file = plainFrame() + frame(0xFB, 0x92) + plainFrame();
  const auto frames = MP3Frames::parse(file);
  ASSERT_EQ(frames.size(), 3u);
  // A range ends where the next begins: 417 + 418 = 835, and 835 + 417 = 1,252.
  EXPECT_EQ(frames[0].range, (ByteRange{0, 417}));
  EXPECT_EQ(frames[1].range, (ByteRange{417, 835}));
  EXPECT_EQ(frames[2].range, (ByteRange{835, 1'252}));
  EXPECT_DOUBLE_EQ(frames[0].seconds, 1'152.0 / 44'100.0);
}

TEST(MP3FramesTest, TagsAndJunkAreSkipped) {
  // Version 4.0, no flags, 257 bytes as a synchsafe number.
  const std::string tag("ID3\x04\x00\x00\x00\x00\x02\x01", 10);
  const std::string tagBody(257, '\xFF'); // sync-like bytes inside the tag must not count
  std::string footerTag = tag;
  // Sets the footer bit in the flags byte. The footer's 10 bytes are not in the size either, so
  // the frame moves on to 277.
  footerTag[5] = 0x10;

  struct Case {
    std::string name;
    std::string file;
    std::vector<std::int64_t> starts;
  };
  // Xing, Info or VBRI marks an information frame only in the first frame and within a limited
  // place: offset 36 counts, 41 is too far in and 3 lies within the header. A marked frame is
  // skipped, so the first start becomes 417.
  const Case cases[] = {
      {"ID3v2 tag", tag + tagBody + plainFrame(), {267}},
      {"ID3v2 tag with footer", footerTag + tagBody + std::string(10, 'F') + plainFrame(), {277}},
      {"junk between frames", plainFrame() + "junk" + plainFrame(), {0, 421}},
      {"ID3v1 tag at the end", plainFrame() + plainFrame() + "TAG" + std::string(125, ' '), {0, 417}},
      {"frame cut off at the end", plainFrame() + plainFrame().substr(0, 300), {0}},
      {"information frame first", withTag(plainFrame(), "Xing", 36) + plainFrame(), {417}},
      {"VBRI at the last place it may stand", withTag(plainFrame(), "VBRI", 36) + plainFrame(), {417}},
      {"Info too far in", withTag(plainFrame(), "Info", 41) + plainFrame(), {0, 417}},
      {"Info in a later frame", plainFrame() + withTag(plainFrame(), "Info", 36), {0, 417}},
      {"Info in the header", withTag(plainFrame(), "Info", 3) + plainFrame(), {0, 417}},
  };
  for (const auto& c : cases) {
    std::vector<std::int64_t> starts;
    for (const auto& found : MP3Frames::parse(c.file)) starts.push_back(found.range.start);
    EXPECT_EQ(starts, c.starts) << c.name;
  }
}

TEST(MP3FramesTest, FilesWithoutLayerIIIFramesAreRefused) {
  // Layer II, 128 kbit/s, 44.1 kHz: 417 bytes as well.
  const std::string layer2 = std::string("\xFF\xFD\x90\x00", 4) + std::string(413, '\0');
  // The fourth case is an information frame with nothing after it, and the last lacks one byte of
  // its 417. The Layer II frames show that regular spacing is not enough.
  const std::string cases[] = {"",
                               "ID3",
                               std::string(1'000, 'x'),
                               withTag(plainFrame(), "Xing", 10),
                               layer2 + layer2 + layer2,
                               plainFrame().substr(0, 416)};
  for (const auto& file : cases) {
    try {
      MP3Frames::parse(file);
      // Reached only if parse returned. This failure is not fatal, so the remaining cases still
      // run.
      ADD_FAILURE() << "parsed " << file.size() << " bytes";
    } catch (const AudioCutError& error) {
      EXPECT_EQ(error.description(), "cannot cut the audio: no MP3 frames");
    }
  }
}

TEST(MP3FramesTest, FramesOfARealFileAddUpToItsDuration) {
  test::TempDir dir;
  struct Case {
    std::string name;
    std::vector<std::string> options;
    double frameSeconds;
  };
  const Case cases[] = {
      {"cbr.mp3", {"-ar", "44100", "-b:a", "128k"}, 1'152.0 / 44'100},
      {"vbr.mp3", {"-ar", "44100", "-q:a", "4"}, 1'152.0 / 44'100},
      {"mpeg2.mp3", {"-ar", "22050", "-b:a", "32k"}, 576.0 / 22'050},
      {"mpeg25.mp3", {"-ar", "8000", "-b:a", "16k"}, 576.0 / 8'000},
  };
  for (const auto& c : cases) {
    const auto path = dir / c.name;
    std::vector<std::string> arguments{"-f",   "lavfi",     "-i", "sine=frequency=500:duration=3",
                                       "-c:a", "libmp3lame"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.push_back(path.string());
    test::ffmpeg(arguments);
    const auto frames = MP3Frames::parse(test::readFile(path));
    double seconds = 0;
    for (const auto& found : frames) {
      EXPECT_DOUBLE_EQ(found.seconds, c.frameSeconds) << c.name;
      seconds += found.seconds;
    }
    // The encoder's delay and padding add up to two frames.
    EXPECT_GE(seconds, 3.0) << c.name;
    // The excess must stay below three frames: at 8 kHz a frame lasts 0.072 s, so the sum must be
    // under 3.216 s.
    EXPECT_LT(seconds, 3.0 + 3 * c.frameSeconds) << c.name;
    EXPECT_GT(frames.front().range.start, 0) << c.name; // after the tag and the information frame
  }
}

} // namespace
} // namespace velmora

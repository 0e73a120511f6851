/*
 * Cuts Ogg Opus and MP3 audio by time ranges and checks that the result holds exactly the picked
 * packets or frames, byte for byte where the original can be compared. An AudioSource is built
 * from a file's bytes and a format, select turns unit durations and ranges into indices, and cut
 * joins those units into a new file. The tests parse that file again and mostly decode it with
 * FFmpeg as well, so a cut has to satisfy both readers. The inputs come from espeak-ng, FFmpeg and
 * the project's own encoder, or are built by hand where exact bytes matter.
 */
#include "core/audio/AudioSource.h"
#include "core/audio/AudioCutError.h"
#include "core/audio/FFmpegAudioDecoder.h"
#include "core/audio/OggOpusEncoder.h"

#include "OggPages.h"
#include "support/AudioTools.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Spoken words, long enough to cut from: about four seconds at 22,050 Hz.
std::filesystem::path speech(const test::TempDir& dir) {
  // A second call with the same directory writes the same file again, so a test may call this for
  // each encoder it feeds.
  const auto path = dir / "speech.wav";
  test::runTool("espeak-ng", {"-w", path.string(),
                              "One recording, cut into pieces without decoding it, "
                              "keeps every word it had where it was."});
  return path;
}

// Returns "cut" when nothing is thrown, so an unexpected success shows up as a plain mismatch of
// strings at the caller.
std::string cutFailure(const AudioSource& source, const std::vector<TimeRange>& ranges) {
  try {
    source.cut(ranges);
  } catch (const AudioCutError& error) {
    return error.description();
  }
  return "cut";
}

TEST(AudioSourceTest, FormatFollowsTheFileExtension) {
  struct Case {
    std::string extension;
    std::optional<AudioSource::Format> format;
  };
  // The extension is given without its dot and in any letter case; ".ogg" with the dot is
  // therefore unknown, as is an empty one.
  const Case cases[] = {{"ogg", AudioSource::Format::oggOpus},
                        {"OGA", AudioSource::Format::oggOpus},
                        {"Opus", AudioSource::Format::oggOpus},
                        {"mp3", AudioSource::Format::mp3},
                        {"MP3", AudioSource::Format::mp3},
                        {"m4a", std::nullopt},
                        {"", std::nullopt},
                        {".ogg", std::nullopt}};
  for (const auto& c : cases)
    EXPECT_EQ(AudioSource::formatFromExtension(c.extension), c.format) << c.extension;
}

TEST(AudioSourceTest, UnitsAreSelectedByTheirMiddle) {
  struct Case {
    std::string name;
    std::vector<double> durations;
    std::vector<TimeRange> ranges;
    std::vector<std::size_t> selected;
  };
  const std::vector<double> threeSeconds{1.0, 1.0, 1.0}; // middles 0.5, 1.5, 2.5
  // A unit is picked when start <= middle < end. In "upper bound is outside", the range 0.5 to 1.5
  // takes unit 0, whose middle is the start itself, but not unit 1, whose middle is the end. The
  // uneven units have middles 0.01, 0.03, 0.07 and 0.11, so 0.03 to 0.08 takes units 1 and 2.
  const Case cases[] = {
      {"one range", threeSeconds, {{1.0, 2.0}}, {1}},
      {"upper bound is outside", threeSeconds, {{0.5, 1.5}}, {0}},
      {"two ranges", threeSeconds, {{0.0, 0.6}, {2.4, 3.0}}, {0, 2}},
      {"everything", threeSeconds, {{0.0, 3.0}}, {0, 1, 2}},
      {"range between middles", threeSeconds, {{0.6, 1.4}}, {}},
      {"beyond the end", threeSeconds, {{3.0, 9.0}}, {}},
      {"no ranges", threeSeconds, {}, {}},
      {"no units", {}, {{0.0, 1.0}}, {}},
      {"uneven units", {0.02, 0.02, 0.06, 0.02}, {{0.03, 0.08}}, {1, 2}},
  };
  for (const auto& c : cases) EXPECT_EQ(AudioSource::select(c.durations, c.ranges), c.selected) << c.name;
}

TEST(AudioSourceTest, CutOfOggOpusKeepsTheHeaderAndThePickedPackets) {
  test::TempDir dir;
  const auto ours = dir / "ours.ogg";
  {
    // The encoder lives in a block of its own, so it is finished and destroyed before its file is
    // read.
    OggOpusEncoder encoder(ours);
    FFmpegAudioDecoder().decode(
        speech(dir), [&](std::span<const float> samples, double rate) { encoder.append(samples, rate); });
    encoder.finish();
  }
  const auto theirs = dir / "theirs.ogg";
  test::ffmpeg({"-i", speech(dir).string(), "-c:a", "libopus", "-b:a", "32k", "-ac", "1", "-ar", "48000",
                theirs.string()});

  // Both files pass the same checks, so the cut may not depend on how one particular encoder lays
  // out its pages.
  for (const auto& path : {ours, theirs}) {
    SCOPED_TRACE(path.filename());
    const std::string file = test::readFile(path);
    const AudioSource source(file, AudioSource::Format::oggOpus);
    EXPECT_EQ(source.format(), AudioSource::Format::oggOpus);
    // The cut below reaches to 2.0 seconds, so the speech has to be longer than that for the
    // expected packets to exist.
    ASSERT_GT(source.seconds(), 2.5);
    EXPECT_NEAR(source.seconds(), static_cast<double>(source.unitCount()) * 0.02, 1e-9);

    // Each range lasts half a second and a packet 20 ms, which gives 25 packets a range and 50 in
    // all.
    const std::string cut = source.cut({{0.5, 1.0}, {1.5, 2.0}});
    const auto original = OggOpus::parse(file);
    const auto result = OggOpus::parse(cut);
    EXPECT_EQ(result.serial, original.serial);
    EXPECT_EQ(result.head, original.head);
    ASSERT_EQ(result.packets.size(), 50u);
    for (std::size_t i = 0; i < 50; ++i) {
      // The first range begins at packet 0.5 / 0.02 = 25 and the second at 1.5 / 0.02 = 75. Result
      // packet 30, for example, is original packet 75 + 5 = 80.
      const std::size_t from = i < 25 ? 25 + i : 75 + (i - 25);
      EXPECT_EQ(test::packetBytes(cut, result.packets[i]), test::packetBytes(file, original.packets[from]))
          << i;
      EXPECT_EQ(result.packets[i].samples, 960);
    }

    // One second of packets, less the pre-skip that the decoder drops at the start.
    const auto cutPath = dir / "cut.ogg";
    test::writeFile(cutPath, cut);
    // Read from the header of the cut, since the two encoders need not use the same pre-skip.
    const std::int64_t preSkip = test::preSkipOf(result.head);
    const auto decoded = test::decodeWithFfmpeg(cutPath, dir.path());
    EXPECT_EQ(decoded.samples, 48'000 - preSkip);
    EXPECT_EQ(decoded.warnings, "");
    const std::string report = test::runTool("opusinfo", {cutPath.string()});
    EXPECT_EQ(report.find("WARNING"), std::string::npos) << report;
  }
}

TEST(AudioSourceTest, CutOfMP3IsItsPickedFramesOnly) {
  test::TempDir dir;
  const auto path = dir / "speech.mp3";
  test::ffmpeg({"-i", speech(dir).string(), "-c:a", "libmp3lame", "-b:a", "64k", "-ar", "44100", "-metadata",
                "title=Meeting", path.string()});
  // The title given to FFmpeg puts an ID3 tag in front. Without it, the later check that the cut
  // has none would prove nothing.
  const std::string file = test::readFile(path);
  ASSERT_TRUE(file.starts_with("ID3"));
  const AudioSource source(file, AudioSource::Format::mp3);
  EXPECT_EQ(source.format(), AudioSource::Format::mp3);
  // An MPEG-1 Layer III frame holds 1,152 samples, about 26.1 ms at 44.1 kHz.
  const double frameSeconds = 1'152.0 / 44'100;
  EXPECT_NEAR(source.seconds(), static_cast<double>(source.unitCount()) * frameSeconds, 1e-9);

  const std::string cut = source.cut({{1.0, 2.0}});
  EXPECT_FALSE(cut.starts_with("ID3"));
  const auto frames = MP3Frames::parse(cut);
  // The expected count comes from the same selection rule. Frames 38 to 76 have their middles
  // between 1.0 and 2.0 seconds, so 39 frames, about 1.02 seconds, are kept; a cut can miss the
  // asked length by part of a frame.
  const auto picked = AudioSource::select(source.durations(), {{1.0, 2.0}});
  ASSERT_EQ(frames.size(), picked.size());
  EXPECT_NEAR(static_cast<double>(frames.size()) * frameSeconds, 1.0, frameSeconds);
  // The first frame starts at byte 0 and the last one ends with the file, so no tag, information
  // frame or stray byte surrounds the audio.
  EXPECT_EQ(frames.front().range.start, 0);
  EXPECT_EQ(static_cast<std::size_t>(frames.back().range.end), cut.size());

  const auto cutPath = dir / "cut.mp3";
  test::writeFile(cutPath, cut);
  // Without the information frame the decoder plays every frame in full.
  const auto expected = static_cast<double>(frames.size()) * 1'152 * 48'000 / 44'100;
  // One frame is about 1,254 samples at 48 kHz, so a tolerance of 100 still catches a frame lost
  // or added.
  EXPECT_NEAR(static_cast<double>(test::decodeWithFfmpeg(cutPath, dir.path()).samples), expected, 100);
}

TEST(AudioSourceTest, CutOfMP3FramesThatLookLikeInformationFramesReadsBack) {
  // Silent stereo frames; all but the first carry "Info" where an information
  // frame's tag may stand, as audio data may by chance.
  struct Format {
    const char* name;
    std::uint8_t b1, b2;
    // Counted from the first byte of the frame, header included.
    std::size_t tagOffset;
  };
  const Format formats[] = {{"MPEG-1, 128 kbit/s, 44.1 kHz", 0xFB, 0x90, 40},
                            // 24-byte frames: too short for the information
                            // frame's tag after their side information.
                            {"MPEG-2, 8 kbit/s, 24 kHz", 0xF3, 0x14, 16}};
  test::TempDir dir;
  for (const auto& format : formats) {
    SCOPED_TRACE(format.name);
    // Built from single characters because the last byte is zero, at which a C string would end.
    const std::string header{static_cast<char>(0xFF), static_cast<char>(format.b1),
                             static_cast<char>(format.b2), '\0'};
    const auto parsed = MP3Frames::header(header);
    ASSERT_TRUE(parsed);
    // Zeros fill the frame to the length its header declares: 417 bytes for the first format, 24
    // for the second.
    const std::string plain = header + std::string(static_cast<std::size_t>(parsed->length) - 4, '\0');
    std::string lookalike = plain;
    // Overwrites four zeros in place, so the frame keeps its declared length and the next header
    // stays where the parser looks for it.
    lookalike.replace(format.tagOffset, 4, "Info");
    // The plain frame goes first because an information frame is looked for at the start of a
    // file; all ten frames must count as audio.
    std::string file = plain;
    for (int i = 0; i < 9; ++i) file += lookalike;
    const AudioSource source(file, AudioSource::Format::mp3);
    ASSERT_EQ(source.unitCount(), 10u);
    const double frame = static_cast<double>(parsed->samples) / static_cast<double>(parsed->sampleRate);

    struct Case {
      const char* name;
      TimeRange range;
      std::size_t frames;
    };
    // The first two ranges make a lookalike the first picked frame, the position where it could be
    // mistaken for an information frame. The third begins with the plain frame.
    const Case cases[] = {{"nine frames", {frame, 10 * frame}, 9},
                          {"one frame", {4 * frame, 5 * frame}, 1},
                          {"from the plain frame", {0, 3 * frame}, 3}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const std::string cut = source.cut({c.range});
      const auto frames = MP3Frames::parse(cut);
      // Were the leading lookalike taken for an information frame, the count would be one short: 8
      // instead of 9.
      ASSERT_EQ(frames.size(), c.frames);
      EXPECT_EQ(static_cast<std::size_t>(frames.back().range.end), cut.size());
      // An added information frame is as long as its header says.
      if (frames.front().range.start > 0) {
        // Parsing leaves the added frame out of the list, so the first audio frame has to start
        // right where the added one ends.
        EXPECT_EQ(frames.front().range.start, MP3Frames::header(cut).value().length);
      }
      // Decoders too take the added information frame for one and play the
      // frames after it (FFmpeg opens no file of fewer than two audio frames).
      if (c.frames < 2) continue;
      const auto path = dir / "cut.mp3";
      test::writeFile(path, cut);
      const auto expected = static_cast<double>(c.frames) * frame * 48'000;
      EXPECT_NEAR(static_cast<double>(test::decodeWithFfmpeg(path, dir.path()).samples), expected, 100);
    }
  }
}

TEST(AudioSourceTest, CutThatSelectsNothingIsRefused) {
  test::TempDir dir;
  const auto path = dir / "speech.mp3";
  test::ffmpeg({"-f", "lavfi", "-i", "sine=duration=2", "-c:a", "libmp3lame", path.string()});
  const AudioSource source(test::readFile(path), AudioSource::Format::mp3);
  const std::string empty = "cannot cut the audio: the ranges cover nothing";
  EXPECT_EQ(cutFailure(source, {}), empty);
  EXPECT_EQ(cutFailure(source, {{5.0, 8.0}}), empty);
  // The middle of the first frame lies at about 0.013 seconds, after this range has ended, so a
  // range inside the audio can still pick nothing.
  EXPECT_EQ(cutFailure(source, {{0.0, 0.01}}), empty); // shorter than half a frame
}

TEST(AudioSourceTest, BytesOfAnotherFormatAreRefused) {
  test::TempDir dir;
  test::ffmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "libmp3lame", (dir / "a.mp3").string()});
  // The samples are all zeros, so they hold no 0xFF byte that could begin an MP3 frame header.
  test::writeFloatWav(dir / "a.wav", 8'000, 1, std::vector<float>(800, 0.0f));
  struct Case {
    std::string file;
    AudioSource::Format format;
    std::string description;
  };
  const Case cases[] = {
      {"a.mp3", AudioSource::Format::oggOpus, "cannot cut the audio: not an Ogg file"},
      {"a.wav", AudioSource::Format::mp3, "cannot cut the audio: no MP3 frames"},
  };
  for (const auto& c : cases) {
    try {
      // The constructor itself must refuse the bytes, before any cut is asked for.
      AudioSource(test::readFile(dir / c.file), c.format);
      ADD_FAILURE() << c.file;
    } catch (const AudioCutError& error) {
      EXPECT_EQ(error.description(), c.description);
    }
  }
}

} // namespace
} // namespace velmora

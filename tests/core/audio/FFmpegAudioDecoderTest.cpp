/*
 * Runs the decoder's probe and decode over files made on the spot, by sox, ffmpeg and espeak-ng or
 * byte by byte, and compares lengths, rates and blocks with the numbers they were built from. A
 * refusal shows in two ways that are checked together: probe returns nullopt, while decode throws
 * an AudioDecodeError whose text begins with "audio decoder: open: ". The first helpers reduce a
 * decode to block sizes or an error text; the later ones assemble WAV bytes whose announced sizes
 * may differ from what follows.
 */
#include "core/audio/FFmpegAudioDecoder.h"
#include "core/audio/AudioDecodeError.h"

#include "support/AudioTools.h"
#include "support/FifoWriter.h"
#include "support/TempDir.h"
#include "support/VolumeLimits.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace velmora {
namespace {

// One call of the decode consumer, reduced to its sample count and rate. The output is mono, so
// samples and frames are the same number. The defaulted comparison is exact, also for the rate.
struct Block {
  std::size_t frames;
  double rate;
  bool operator==(const Block&) const = default;
};

// Keeps one entry per consumer call, in order. An empty result means that decode returned without
// delivering anything; an exception is not caught here and fails the calling test.
std::vector<Block> blocksOf(const std::filesystem::path& file) {
  std::vector<Block> blocks;
  FFmpegAudioDecoder().decode(file, [&](std::span<const float> samples, double rate) {
    blocks.push_back({samples.size(), rate});
  });
  return blocks;
}

std::size_t totalFrames(const std::vector<Block>& blocks) {
  std::size_t total = 0;
  for (const auto& block : blocks) total += block.frames;
  return total;
}

// Gives the error's description, or "decoded" when nothing was thrown. Only AudioDecodeError is
// caught, so an exception of another type fails the test instead of passing for a refusal.
std::string decodeFailure(const std::filesystem::path& file) {
  try {
    FFmpegAudioDecoder().decode(file, [](std::span<const float>, double) {});
  } catch (const AudioDecodeError& error) {
    return error.description();
  }
  return "decoded";
}

// Two seconds of speech, stereo at 44.1 kHz, as a user's recorder might make it.
std::filesystem::path speechSource(const test::TempDir& dir) {
  const auto speech = dir / "speech.wav";
  test::runTool("espeak-ng", {"-w", speech.string(), "Velmora keeps every conversation safe and sound."});
  const auto source = dir / "source.wav";
  // The effects run in order: pad appends three seconds of silence, then trim keeps the first two.
  // The result is 2 s long, 88,200 frames, even if the speech ends sooner.
  test::runTool(
      "sox", {speech.string(), "-r", "44100", "-c", "2", source.string(), "pad", "0", "3", "trim", "0", "2"});
  return source;
}

TEST(FFmpegAudioDecoderTest, ProbesAndDecodesEveryFormatAnImportMeets) {
  test::TempDir dir;
  const auto source = speechSource(dir);
  struct Case {
    std::string name;
    std::vector<std::string> encode; // ffmpeg output options; empty for sox
    std::string soxFormat;           // sox options when sox makes the file
    double rate;
    // Allowed deviation from 2 s, for the probed duration and the decoded frames alike; zero
    // demands the exact length. For the frames it is converted at the output rate: 30 ms at 48,000
    // Hz allow 1,440.
    std::int64_t toleranceMs;
  };
  const Case cases[] = {
      {"pcm16.wav", {}, "-b 16", 44'100, 0},
      {"pcm8.wav", {}, "-b 8 -e unsigned-integer", 44'100, 0},
      {"pcm24.wav", {}, "-b 24", 44'100, 0},
      {"pcm32.wav", {}, "-b 32", 44'100, 0},
      {"float.wav", {}, "-e floating-point -b 32", 44'100, 0},
      {"double.wav", {"-c:a", "pcm_f64le"}, "", 44'100, 0},
      {"alaw.wav", {"-c:a", "pcm_alaw"}, "", 44'100, 0},
      {"sound.aiff", {}, "", 44'100, 0},
      {"sound.flac", {}, "", 44'100, 0},
      {"vorbis.ogg", {"-c:a", "libvorbis"}, "", 44'100, 30},
      {"flac.oga", {"-c:a", "flac"}, "", 44'100, 0},
      {"sound.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}, "", 44'100, 60},
      {"sound.opus", {"-c:a", "libopus"}, "", 48'000, 30},
      {"aac.m4a", {"-c:a", "aac"}, "", 44'100, 30},
      {"alac.m4a", {"-c:a", "alac"}, "", 44'100, 0},
      {"aac.mp4", {"-c:a", "aac"}, "", 44'100, 30},
      {"aac.mov", {"-c:a", "aac"}, "", 44'100, 30},
      // ffmpeg's CAF writer leaves out the packet table, so the length is
      // read as whole packets of 4,096 frames.
      {"alac.caf", {"-c:a", "alac"}, "", 44'100, 50},
      {"pcm.caf", {"-c:a", "pcm_s16be"}, "", 44'100, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = dir / c.name;
    // An empty encode list selects sox. Its options stand between input and output, where sox
    // applies them to the output; an empty soxFormat leaves the format to the extension.
    if (c.encode.empty()) {
      std::vector<std::string> arguments{source.string()};
      std::istringstream options(c.soxFormat);
      for (std::string option; options >> option;) arguments.push_back(option);
      arguments.push_back(file.string());
      test::runTool("sox", arguments);
    } else {
      std::vector<std::string> arguments{"-i", source.string()};
      arguments.insert(arguments.end(), c.encode.begin(), c.encode.end());
      arguments.push_back(file.string());
      test::ffmpeg(arguments);
    }
    const auto info = FFmpegAudioDecoder().probe(file);
    ASSERT_TRUE(info);
    ASSERT_TRUE(info->durationMs);
    EXPECT_NEAR(static_cast<double>(*info->durationMs), 2'000.0, static_cast<double>(c.toleranceMs));
    EXPECT_FALSE(info->createdAt);

    const auto blocks = blocksOf(file);
    ASSERT_FALSE(blocks.empty());
    // Opus decodes at 48 kHz, so sound.opus reports 48,000 although its source has 44,100.
    for (const auto& block : blocks) EXPECT_EQ(block.rate, c.rate);
    // The last block may be short and is left out: 88,200 frames arrive as 65,536 and 22,664.
    for (std::size_t i = 0; i + 1 < blocks.size(); ++i)
      EXPECT_EQ(blocks[i].frames, FFmpegAudioDecoder::blockFrames);
    EXPECT_NEAR(static_cast<double>(totalFrames(blocks)), 2.0 * c.rate,
                static_cast<double>(c.toleranceMs) * c.rate / 1'000.0);
  }
}

TEST(FFmpegAudioDecoderTest, ChannelsAreMixedDownByTheirMean) {
  test::TempDir dir;
  std::vector<float> stereo;
  // The mean of 1.0 and 0.0 is 0.5, which neither their sum nor a single channel would give.
  for (int i = 0; i < 1'000; ++i) stereo.insert(stereo.end(), {1.0f, 0.0f});
  test::writeFloatWav(dir / "stereo.wav", 8'000, 2, stereo);
  const std::vector<float> mono{0.25f, -0.5f, 0.75f, 1.0f, -1.0f};
  test::writeFloatWav(dir / "mono.wav", 8'000, 1, mono);
  test::writeFloatWav(dir / "three.wav", 8'000, 3, {0.3f, 0.6f, 0.9f});

  std::vector<float> got;
  // assign replaces what an earlier call left, so got holds just the last block. That is enough
  // because the largest file here, of 1,000 frames, fits in one.
  const auto collect = [&](std::span<const float> samples, double) {
    got.assign(samples.begin(), samples.end());
  };
  FFmpegAudioDecoder().decode(dir / "stereo.wav", collect);
  EXPECT_EQ(got, std::vector<float>(1'000, 0.5f));
  FFmpegAudioDecoder().decode(dir / "mono.wav", collect);
  EXPECT_EQ(got, mono);
  FFmpegAudioDecoder().decode(dir / "three.wav", collect);
  ASSERT_EQ(got.size(), 1u);
  // The mean of these three floats need not round to exactly 0.6f, so a few units in the last
  // place are allowed. The values compared strictly above are exact in binary.
  EXPECT_FLOAT_EQ(got[0], 0.6f);
}

TEST(FFmpegAudioDecoderTest, BlocksHoldAFixedNumberOfFramesAtTheFilesRate) {
  test::TempDir dir;
  struct Case {
    std::size_t frames;
    std::uint32_t rate;
    std::vector<Block> blocks;
  };
  // 100,000 frames split into 65,536 and a rest of 34,464. Exactly 65,536 give one block and no
  // empty one after it, and a file without frames gives no call at all.
  const Case cases[] = {
      {100'000, 16'000, {{65'536, 16'000}, {34'464, 16'000}}},
      {65'536, 44'100, {{65'536, 44'100}}},
      {44'100, 44'100, {{44'100, 44'100}}},
      {0, 44'100, {}},
  };
  for (const auto& c : cases) {
    const auto file = dir / ("f" + std::to_string(c.frames) + ".wav");
    test::writeFloatWav(file, c.rate, 1, std::vector<float>(c.frames, 0.125f));
    EXPECT_EQ(blocksOf(file), c.blocks) << c.frames;
  }
}

TEST(FFmpegAudioDecoderTest, FailingConsumerStopsTheDecoding) {
  test::TempDir dir;
  const auto file = dir / "long.wav";
  // 300,000 frames make four full blocks of 65,536 and a fifth of 37,856. Throwing on the second
  // leaves three undelivered, so a count of two shows that decoding ended there.
  test::writeFloatWav(file, 16'000, 1, std::vector<float>(300'000, 0.0f));
  // A type of the test's own: EXPECT_THROW passes only if the consumer's exception leaves decode
  // as it was thrown, not turned into an AudioDecodeError.
  struct Stop : std::exception {};
  int calls = 0;
  EXPECT_THROW(FFmpegAudioDecoder().decode(file,
                                           [&](std::span<const float>, double) {
                                             if (++calls == 2) throw Stop();
                                           }),
               Stop);
  EXPECT_EQ(calls, 2);
}

TEST(FFmpegAudioDecoderTest, FilesThatAreNotAudioAreRefused) {
  test::TempDir dir;
  test::writeFile(dir / "notes.txt", "These are my notes for the meeting.\n");
  test::writeFile(dir / "empty.m4a", "");
  test::writeFile(dir / "noise.mp3", std::string(5'000, '\x01'));
  test::ffmpeg({"-f", "lavfi", "-i", "sine=duration=3", "-c:a", "aac", (dir / "whole.m4a").string()});
  const std::string whole = test::readFile(dir / "whole.m4a");
  test::writeFile(dir / "truncated.m4a", whole.substr(0, whole.size() / 2)); // its index is at the end
  // Holds a video stream and no audio stream, so there is nothing to decode in an otherwise valid
  // container.
  test::ffmpeg({"-f", "lavfi", "-i", "testsrc=duration=1", "-c:v", "mpeg4", (dir / "silent.mp4").string()});

  for (const char* name :
       {"notes.txt", "empty.m4a", "noise.mp3", "truncated.m4a", "silent.mp4", "missing.wav"}) {
    EXPECT_EQ(FFmpegAudioDecoder().probe(dir / name), std::nullopt) << name;
    EXPECT_TRUE(decodeFailure(dir / name).starts_with("audio decoder: open: "))
        << name << ": " << decodeFailure(dir / name);
  }
}

// A file is read as itself alone: a script or playlist under an audio
// file's name that names other files beside it does not read them, and a
// FIFO in a file's place fails at once instead of waiting for a writer.
TEST(FFmpegAudioDecoderTest, AFileIsReadAsItselfAlone) {
  test::TempDir dir;
  if (!test::volumeHoldsFifos(dir.path())) GTEST_SKIP() << "the volume holds no FIFOs";
  test::ffmpeg({"-f", "lavfi", "-i", "sine=duration=3", (dir / "other.wav").string()});
  test::ffmpeg(
      {"-f", "lavfi", "-i", "sine=duration=3", "-c:a", "aac", "-f", "mpegts", (dir / "other.ts").string()});
  // FFmpeg can recognise concat scripts and HLS playlists by their first bytes, whatever the
  // extension says. The targets are real audio, so a decoder that followed the names would deliver
  // sound and fail the test.
  test::writeFile(dir / "script.m4a", "ffconcat version 1.0\nfile other.wav\n");
  test::writeFile(dir / "playlist.mp3",
                  "#EXTM3U\n#EXT-X-TARGETDURATION:3\n#EXTINF:3,\nother.ts\n#EXT-X-ENDLIST\n");
  ASSERT_EQ(::mkfifo((dir / "live.wav").c_str(), 0600), 0);
  // The files named are audio themselves.
  EXPECT_GT(totalFrames(blocksOf(dir / "other.wav")), 0u);
  EXPECT_GT(totalFrames(blocksOf(dir / "other.ts")), 0u);

  for (const char* name : {"script.m4a", "playlist.mp3", "live.wav"}) {
    SCOPED_TRACE(name);
    std::optional<AudioFileInfo> probed;
    std::string failure;
    EXPECT_TRUE(
        test::returnsWithoutAWriter(dir / name, [&] { probed = FFmpegAudioDecoder().probe(dir / name); }));
    EXPECT_TRUE(test::returnsWithoutAWriter(dir / name, [&] { failure = decodeFailure(dir / name); }));
    EXPECT_EQ(probed, std::nullopt);
    EXPECT_TRUE(failure.starts_with("audio decoder: open: ")) << failure;
  }
}

TEST(FFmpegAudioDecoderTest, ARateFarBelowAnyRecordingsIsNotAudio) {
  // At 1 Hz a WAV of 140 kB announces 19 hours: each sample would become
  // 48,000 in the conversion, 12.6 GB for one block.
  test::TempDir dir;
  // 3 * rate samples last three seconds at each rate, so the rate alone decides. 999 Hz is refused
  // and 1,000 Hz accepted, which puts the limit between them.
  for (const std::uint32_t rate : {1u, 100u, 999u}) {
    const auto file = dir / ("slow" + std::to_string(rate) + ".wav");
    test::writeFloatWav(file, rate, 1, std::vector<float>(3 * rate, 0.5f));
    EXPECT_EQ(FFmpegAudioDecoder().probe(file), std::nullopt) << rate;
    EXPECT_TRUE(decodeFailure(file).starts_with("audio decoder: open: "))
        << rate << ": " << decodeFailure(file);
  }
  for (const std::uint32_t rate : {1'000u, 8'000u}) {
    const auto file = dir / ("rate" + std::to_string(rate) + ".wav");
    test::writeFloatWav(file, rate, 1, std::vector<float>(3 * rate, 0.5f));
    EXPECT_EQ(FFmpegAudioDecoder().probe(file), (AudioFileInfo{std::nullopt, 3'000})) << rate;
    EXPECT_EQ(blocksOf(file), (std::vector<Block>{{3 * rate, static_cast<double>(rate)}})) << rate;
  }
}

using namespace std::string_literals;

// Writes the lowest byte first, as RIFF expects: 8,000, or 0x1F40, becomes 40 1F 00 00.
std::string le32(std::uint32_t value) {
  std::string bytes;
  for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
  return bytes;
}

// The announced size is written as given, not checked against the body, which lets a test claim
// more than it supplies. RIFF aligns chunks to two bytes and no padding is added here, so bodies
// must have an even length.
std::string chunk(std::string_view id, std::uint32_t announced, std::string_view body) {
  return std::string(id) + le32(announced) + std::string(body);
}

// A mono 8 kHz WAV of 100 silent samples and a LIST/INFO chunk, as given.
std::string wav(const std::string& list, bool listFirst) {
  // The 16 bytes are format 1 (PCM), one channel, 8,000 frames and 16,000 bytes per second, two
  // bytes per frame and 16 bits per sample. The s suffix keeps the embedded zeros, at which a
  // plain literal would end.
  const std::string format =
      chunk("fmt ", 16, "\x01\0\x01\0"s + le32(8'000) + le32(16'000) + "\x02\0\x10\0"s);
  const std::string data = chunk("data", 200, std::string(200, '\0'));
  const std::string body = "WAVE" + format + (listFirst ? list + data : data + list);
  // The outer size is the real length of the body, so a false size can come only from the list
  // passed in.
  return chunk("RIFF", static_cast<std::uint32_t>(body.size()), body);
}

std::string le64(std::uint64_t value) { return le32(value & 0xFFFF'FFFF) + le32(value >> 32); }

// The same file in a 64-bit form ("RF64", "BW64"): the sizes of the whole and
// of the sound data in a "ds64" chunk first, their 32-bit fields all ones.
std::string wide(std::string_view form, const std::string& riff) {
  // Three 64-bit numbers and one 32-bit number make the 28 bytes. The 200 bytes and 100 samples
  // are those of the data chunk in wav(), so riff must come from there.
  const std::string ds64 = chunk("ds64", 28, le64(riff.size() - 8) + le64(200) + le64(100) + le32(0));
  std::string chunks = riff.substr(12);
  const auto data = chunks.find("data");
  // The size field stands right behind the four letters of the id. find returns the first match,
  // so a list placed ahead of the sound must not contain the text "data".
  chunks.replace(data + 4, 4, le32(0xFFFF'FFFF));
  return std::string(form) + le32(0xFFFF'FFFF) + "WAVE" + ds64 + chunks;
}

TEST(FFmpegAudioDecoderTest, AFileThatAnnouncesMoreThanItHoldsIsNotAudio) {
  // FFmpeg allocates an announced tag (here 0xFF004B00 bytes) before it reads it.
  constexpr std::uint32_t huge = 0xFF00'4B00;
  const std::string tag = chunk("INAM", huge, "Meeting\0"s);
  // The list gives its true size, 4 + 16 = 20 bytes, and only the tag inside it announces too
  // much; in hugeList both do.
  const std::string list = chunk("LIST", 4 + static_cast<std::uint32_t>(tag.size()), "INFO" + tag);
  const std::string hugeList = chunk("LIST", huge, "INFO" + tag);
  const std::string hugeTag = chunk("INAM", 0x7800'0000, "Meeting\0"s);
  test::TempDir dir;
  struct Case {
    const char* name;
    std::string file;
  };
  const Case cases[] = {
      {"tag longer than its list, after the sound", wav(list, false)},
      {"tag longer than its list, before the sound", wav(list, true)},
      {"list longer than the file, after the sound", wav(hugeList, false)},
      {"list longer than the file, before the sound", wav(hugeList, true)},
      {"tag of 1.9 GB in a list longer than the file", wav(chunk("LIST", huge, "INFO" + hugeTag), false)},
      // 120 MB, as much as FFmpeg may allocate at once.
      {"RF64 with a tag longer than its list, after the sound",
       wide("RF64", wav(chunk("LIST", huge, "INFO" + chunk("INAM", 120 << 20, "Meeting\0"s)), false))},
      {"RF64 with a tag longer than its list, before the sound", wide("RF64", wav(list, true))},
      {"BW64 with a list longer than the file, after the sound", wide("BW64", wav(hugeList, false))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir / "crafted.wav";
    test::writeFile(path, c.file);
    EXPECT_EQ(FFmpegAudioDecoder().probe(path), std::nullopt);
    EXPECT_TRUE(decodeFailure(path).starts_with("audio decoder: open: ")) << decodeFailure(path);
  }

  // The same files holding what they announce are audio; so is one whose
  // sound was cut short, as a recording that ended abruptly is.
  const std::string honestTag = chunk("INAM", 8, "Meeting\0"s);
  const std::string honest =
      chunk("LIST", 4 + static_cast<std::uint32_t>(honestTag.size()), "INFO" + honestTag);
  const std::string whole = wav(honest, false);
  // Removing the 28 bytes of the list and 100 more leaves 100 of the 200 bytes of sound, while the
  // data chunk still announces 200. A short data chunk is thus accepted where a short tag or list
  // is not.
  for (const auto& file : {whole, wav(honest, true), whole.substr(0, whole.size() - honest.size() - 100),
                           wide("RF64", whole), wide("BW64", wav(honest, true))}) {
    const auto path = dir / "honest.wav";
    test::writeFile(path, file);
    EXPECT_NE(FFmpegAudioDecoder().probe(path), std::nullopt);
    EXPECT_EQ(decodeFailure(path), "decoded");
  }
}

TEST(FFmpegAudioDecoderTest, CreationDateComesFromTheFilesOwnMetadata) {
  test::TempDir dir;
  const auto file = dir / "memo.m4a";
  test::ffmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac", "-metadata",
                "creation_time=2024-03-05T06:07:08.000000Z", file.string()});
  const auto info = FFmpegAudioDecoder().probe(file);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->createdAt, Timestamp::fromRfc3339("2024-03-05T06:07:08Z"));

  // The file system's dates are not the recording's.
  const auto plain = dir / "plain.wav";
  test::writeFloatWav(plain, 44'100, 1, std::vector<float>(44'100, 0.0f));
  EXPECT_EQ(FFmpegAudioDecoder().probe(plain), (AudioFileInfo{std::nullopt, 1'000}));
}

TEST(FFmpegAudioDecoderTest, FileWithoutFramesHasNoDuration) {
  test::TempDir dir;
  test::writeFloatWav(dir / "empty.wav", 44'100, 1, {});
  // An info without a length differs from nullopt: the file opened as audio, but holds nothing to
  // time. Decoding such a file delivers no block and throws nothing, as the case of zero frames
  // above shows.
  EXPECT_EQ(FFmpegAudioDecoder().probe(dir / "empty.wav"), (AudioFileInfo{std::nullopt, std::nullopt}));
}

} // namespace
} // namespace velmora

/*
 * Encodes sine tones into real files in a temporary folder and reads them back in three ways: page
 * by page with test::oggPages, with OggOpus::parse, and with outside tools such as ffmpeg and
 * opusinfo. An encoder writes its header pages on construction, takes blocks through append, and
 * writes what is left in finish. Both calls return samples at 48 kHz, and length() counts the same
 * samples, so the tests hold the returned sizes, length() and the decoded file against one
 * another. Tests that decode the file call finish first, since the last page is held back until
 * then.
 */
#include "core/audio/OggOpusEncoder.h"
#include "core/audio/AudioEncodeError.h"
#include "core/audio/OggOpus.h"

#include "OggPages.h"
#include "support/AudioTools.h"
#include "support/TempDir.h"
#include "support/VolumeLimits.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <set>

namespace velmora {
namespace {

// The peak is 0.5, half of full scale. The duration is count / rate, so tone(22'050, 22'050) and
// tone(48'000, 48'000) both last one second.
std::vector<float> tone(std::size_t count, double rate, double frequency = 440.0) {
  std::vector<float> samples(count);
  for (std::size_t i = 0; i < count; ++i)
    samples[i] =
        static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
  return samples;
}

// Returns the description so that a test can compare the exact text. A step that throws nothing
// gives "succeeded", which no expected failure matches; an exception of another type passes
// through to the test framework.
std::string encodeFailure(const std::function<void()>& step) {
  try {
    step();
  } catch (const AudioEncodeError& error) {
    return error.description();
  }
  return "succeeded";
}

TEST(OggOpusEncoderTest, OneSecondAt48kHzDecodesToExactlyOneSecond) {
  test::TempDir dir;
  const auto path = dir / "audio.ogg";
  OggOpusEncoder encoder(path);
  const auto samples = tone(48'000, 48'000);
  // Audio that is already at 48 kHz comes back unchanged, so the block can be compared sample by
  // sample.
  EXPECT_EQ(encoder.append(std::span(samples).first(20'000), 48'000),
            std::vector(samples.begin(), samples.begin() + 20'000));
  EXPECT_EQ(encoder.append(std::span(samples).subspan(20'000), 48'000).size(), 28'000u);
  EXPECT_EQ(encoder.length(), 48'000);
  EXPECT_EQ(encoder.finish(), std::vector<float>{});

  const std::string file = test::readFile(path);
  const auto pages = test::oggPages(file);
  ASSERT_GE(pages.size(), 3u);
  // The last granule counts the pre-skip too. A decoder drops that many samples at the start and
  // stops at the granule, which leaves exactly the 48'000 that went in.
  EXPECT_EQ(pages.back().granule, 48'000 + encoder.preSkip());
  EXPECT_EQ(pages.back().flags, OggOpus::endOfStreamFlag);
  EXPECT_GT(encoder.preSkip(), 0);
  EXPECT_EQ(OggOpus::parse(file).head, OggOpus::head(encoder.preSkip()));

  EXPECT_EQ(test::decodeWithFfmpeg(path, dir.path()).samples, 48'000);
  // ffprobe counts the pre-skip into an Ogg stream's length; it must see our
  // second as it sees one that ffmpeg encoded.
  const auto reference = dir / "reference.ogg";
  test::ffmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "libopus", "-ac", "1", "-ar", "48000",
                reference.string()});
  EXPECT_DOUBLE_EQ(test::ffprobeSeconds(path), test::ffprobeSeconds(reference));
}

TEST(OggOpusEncoderTest, WritesStandardConformingFiles) {
  test::TempDir dir;
  const auto path = dir / "audio.ogg";
  OggOpusEncoder encoder(path);
  // Several pages, a change of rate, and an end in the middle of a packet.
  encoder.append(tone(3 * 44'100 + 17, 44'100), 44'100);
  encoder.append(tone(2 * 16'000, 16'000), 16'000);
  encoder.append(tone(48'000 + 333, 48'000), 48'000);
  encoder.finish();
  const std::int64_t length = encoder.length();

  const std::string report = test::runTool("opusinfo", {path.string()});
  EXPECT_NE(report.find("Opus stream 1"), std::string::npos) << report;
  EXPECT_EQ(report.find("WARNING"), std::string::npos) << report;
  EXPECT_NE(report.find("Channels: 1"), std::string::npos) << report;
  EXPECT_NE(report.find("Pre-skip: " + std::to_string(encoder.preSkip())), std::string::npos) << report;

  const auto decoded = test::decodeWithFfmpeg(path, dir.path());
  EXPECT_EQ(decoded.samples, length);
  EXPECT_EQ(decoded.warnings, "");
  EXPECT_NEAR(test::ffprobeSeconds(path), static_cast<double>(length + encoder.preSkip()) / 48'000,
              0.000'001);
  // At 48 kHz the blocks come to about 144'018.5, 96'000 and 48'333 samples. The expected sum
  // leaves out the 18.5 that the 17 extra samples make, so the tolerance has to cover them and the
  // rounding of the resampling.
  EXPECT_NEAR(static_cast<double>(length), 3 * 48'000 + 2 * 48'000 + 48'333, 64.0);

  const auto pages = test::oggPages(test::readFile(path));
  EXPECT_NE(pages.front().serial, 0u);
  EXPECT_EQ(pages[0].sequence, 0u);
  // The body starts at byte 28 when a page has a single lacing value: 27 header bytes plus one.
  EXPECT_EQ(pages[1].bytes.substr(28, 8), "OpusTags");
  for (const auto& page : pages) EXPECT_LE(page.lacing.size(), 50u); // small packets: the packet limit rules
}

TEST(OggOpusEncoderTest, ChangeOfRateDrainsTheResamplerFirst) {
  test::TempDir dir;
  OggOpusEncoder encoder(dir / "audio.ogg");
  const auto first = encoder.append(tone(44'100, 44'100), 44'100);
  EXPECT_LT(first.size(), 48'000u); // the resampler keeps a little back
  const auto block = tone(4'800, 48'000, 1000);
  const auto second = encoder.append(block, 48'000);
  ASSERT_GT(second.size(), block.size());
  // Without the 48 kHz block, what remains is the one second given at 44.1 kHz, split between the
  // first result and the start of the second.
  EXPECT_NEAR(static_cast<double>(first.size() + second.size() - block.size()), 48'000, 2);
  // The drained samples must come before the new block; in the other order the audio would be out
  // of sequence.
  EXPECT_EQ(std::vector(second.end() - static_cast<std::ptrdiff_t>(block.size()), second.end()), block);
  EXPECT_EQ(encoder.length(), static_cast<std::int64_t>(first.size() + second.size()));
  EXPECT_EQ(encoder.finish(), std::vector<float>{});
}

TEST(OggOpusEncoderTest, FinishHandsOutWhatTheResamplerHeld) {
  test::TempDir dir;
  OggOpusEncoder encoder(dir / "audio.ogg");
  const auto head = encoder.append(tone(22'050, 22'050), 22'050);
  const auto tail = encoder.finish();
  // One second at 22.05 kHz becomes about 48'000 samples, and the part that append could not
  // return yet comes out here. A caller that ignores this result misses the end of the audio.
  EXPECT_FALSE(tail.empty());
  EXPECT_NEAR(static_cast<double>(head.size() + tail.size()), 48'000, 2);
  EXPECT_EQ(encoder.length(), static_cast<std::int64_t>(head.size() + tail.size()));
}

TEST(OggOpusEncoderTest, EmptyBlocksAndRepeatedFinish) {
  test::TempDir dir;
  const auto path = dir / "audio.ogg";
  OggOpusEncoder encoder(path);
  EXPECT_EQ(encoder.append({}, 48'000), std::vector<float>{});
  EXPECT_EQ(encoder.length(), 0);
  encoder.append(tone(960, 48'000), 48'000);
  encoder.finish();
  // Taken after the first finish, to show that a second one adds no page.
  const auto size = std::filesystem::file_size(path);
  EXPECT_EQ(encoder.finish(), std::vector<float>{});
  EXPECT_EQ(std::filesystem::file_size(path), size);
  EXPECT_EQ(encodeFailure([&] { encoder.append(tone(10, 48'000), 48'000); }), "audio encoder: finished");
  // 960 samples fill one 20 ms packet, but the pre-skip pushes their end into a later one. The
  // final granule must still cut the decoded audio back to 960.
  EXPECT_EQ(test::decodeWithFfmpeg(path, dir.path()).samples, 960);
}

TEST(OggOpusEncoderTest, PagesReachTheFileWhileAudioArrives) {
  test::TempDir dir;
  const auto path = dir / "audio.ogg";
  OggOpusEncoder encoder(path);
  const auto headerOnly = test::oggPages(test::readFile(path));
  ASSERT_EQ(headerOnly.size(), 2u);
  encoder.append(tone(5 * 48'000, 48'000), 48'000);
  const std::string partial = test::readFile(path);
  // 240'000 samples make 250 packets of 960. A full page goes out when the next packet arrives, so
  // packets 201 to 250 are still waiting.
  EXPECT_EQ(test::oggPages(partial).size(), 2u + 4u); // 50 packets per page; the fifth page is still held
  EXPECT_EQ(OggOpus::parse(partial).packets.size(), 200u);
  encoder.finish();
}

TEST(OggOpusEncoderTest, FileThatCannotBeCreatedFailsWithItsErrno) {
  test::TempDir dir;
  EXPECT_EQ(encodeFailure([&] { OggOpusEncoder(dir / "missing" / "audio.ogg"); }),
            "audio file: open: errno " + std::to_string(ENOENT));
}

TEST(OggOpusEncoderTest, FileThatCannotBeWrittenFailsWithItsErrno) {
  // On Linux this device opens normally and fails writes with ENOSPC. Construction alone is enough
  // to reach that, because the header pages are written there.
  EXPECT_EQ(encodeFailure([] { OggOpusEncoder("/dev/full"); }),
            "audio file: write: errno " + std::to_string(ENOSPC));
}

TEST(OggOpusEncoderTest, ExistingFileIsReplaced) {
  test::TempDir dir;
  const auto path = dir / "audio.ogg";
  // The old content is far longer than the new stream, so an encoder that did not truncate the
  // file would leave old bytes behind the last page.
  test::writeFile(path, std::string(100'000, 'x'));
  OggOpusEncoder encoder(path);
  encoder.append(tone(4'800, 48'000), 48'000);
  encoder.finish();
  EXPECT_EQ(test::decodeWithFfmpeg(path, dir.path()).samples, 4'800);
  // The mode check (0644) stands last because a volume that keeps no modes skips the rest of the
  // test.
  if (!test::volumeKeepsModes(dir.path())) GTEST_SKIP() << "the volume keeps no modes";
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read | std::filesystem::perms::others_read);
}

TEST(OggOpusEncoderTest, UnusableRateIsRefusedAndLosesNothing) {
  test::TempDir dir;
  const auto path = dir / "audio.ogg";
  OggOpusEncoder encoder(path);
  encoder.append(tone(44'100, 44'100), 44'100);
  // The rates are refused one after another on the same encoder. None of them may drain or replace
  // the resampler in use, or its samples would be missing from the length checked below.
  for (const double rate : {0.0, -8'000.0, std::nan("")})
    EXPECT_EQ(encodeFailure([&] { encoder.append(tone(100, 8'000), rate); }), "audio encoder: no resampler")
        << rate;
  // What the 44.1 kHz resampler held is still there at the end.
  encoder.finish();
  EXPECT_NEAR(static_cast<double>(encoder.length()), 48'000, 2);
  EXPECT_EQ(test::decodeWithFfmpeg(path, dir.path()).samples, encoder.length());
}

TEST(OggOpusEncoderTest, EveryEncoderDrawsItsOwnSerial) {
  test::TempDir dir;
  std::set<std::uint32_t> serials;
  for (int i = 0; i < 8; ++i) {
    const auto path = dir / ("audio" + std::to_string(i) + ".ogg");
    // No audio is needed, since the header pages already carry the serial.
    OggOpusEncoder(path).finish();
    serials.insert(test::oggPages(test::readFile(path)).front().serial);
  }
  EXPECT_EQ(serials.size(), 8u);
  EXPECT_FALSE(serials.contains(0u));
}

} // namespace
} // namespace velmora

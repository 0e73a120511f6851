/*
 * Checks the Ogg Opus code from the bottom up: single pages and their checksum, the headers,
 * packet durations, the Pager that gathers packets into pages, and finally whole streams through
 * OggOpus::write and OggOpus::parse. Packets are made up, because a duration follows from the
 * first byte or two and nothing here has to decode them. Written pages are read back with
 * oggPages, which shares no code with the parser, while rawPage builds the layouts that the parser
 * must cope with. Files from ffmpeg serve as an outside reference for the checksum and for
 * reading.
 */
#include "core/audio/OggOpus.h"
#include "core/audio/AudioCutError.h"
#include "core/audio/OggOpusPager.h"

#include "OggPages.h"
#include "support/AudioTools.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::oggPages;
using test::packetBytes;

// The four bytes differ from one another, so a serial written in the wrong byte order cannot pass
// a comparison.
constexpr std::uint32_t serial = 0x0A0B0C0D;
// In binary 11111 0 00: configuration 31 in the top five bits, the mono bit clear, and frame code
// 0 for a single frame.
constexpr char toc20ms = static_cast<char>(0xF8); // one 20 ms frame: 960 samples

// A packet of `size` bytes that decodes to 960 samples.
std::string packet(std::size_t size, char fill = 'x') {
  std::string bytes(size, fill);
  // An empty packet has no first byte to set, and so no duration either. In longer packets the
  // fill character stays everywhere else, which lets tests tell packets apart.
  if (size > 0) bytes[0] = toc20ms;
  return bytes;
}

// A page laid out by hand, for layouts our writer never makes (continued
// packets, foreign streams).
std::string rawPage(std::uint8_t flags, std::uint32_t pageSerial, std::uint32_t sequence,
                    const std::vector<std::uint8_t>& lacing, std::string_view body) {
  // The fields follow the fixed 27-byte header: pattern, version, flags, granule, serial,
  // sequence, checksum and the count of lacing values. The caller must keep lacing and body
  // consistent, since the values are written as given.
  std::string page = "OggS";
  page += '\0';
  page += static_cast<char>(flags);
  // The granule stays zero; the parser tests that use these pages look at packets and not at
  // positions.
  page += std::string(8, '\0');
  page += OggOpus::le32(pageSerial);
  page += OggOpus::le32(sequence);
  page += std::string(4, '\0');
  // The count has one byte, so a page holds at most 255 lacing values.
  page += static_cast<char>(lacing.size());
  for (const auto value : lacing) page += static_cast<char>(value);
  page += body;
  // The checksum is computed while its own four bytes are still zero, and only then put in their
  // place. They start at byte 22: 4 + 1 + 1 + 8 + 4 + 4.
  page.replace(22, 4, OggOpus::le32(OggOpus::checksum(page)));
  return page;
}

// Gives the text of the refusal, or "parsed" when there was none, so that a file accepted by
// mistake shows up as a mismatch. Exceptions of other types are not caught.
std::string cutFailure(std::string_view file, std::size_t packetLimit = OggOpus::maximumPackets) {
  try {
    OggOpus::parse(file, packetLimit);
  } catch (const AudioCutError& error) {
    return error.description();
  }
  return "parsed";
}

TEST(OggOpusTest, EveryPacketGetsOneLacingRunEndingBelow255) {
  struct Case {
    std::size_t size;
    std::vector<std::uint8_t> lacing;
  };
  std::vector<std::uint8_t> largest(254, 255);
  largest.push_back(254);
  // A packet takes size / 255 values of 255 and then one of size % 255, which is written even when
  // it is 0: 510 gives 255, 255, 0. Without that last value the packet would seem to go on in the
  // next page. The largest size is 254 * 255 + 254 = 65'024, which uses up the 255 values of a
  // page.
  const Case cases[] = {
      {0, {0}},          {1, {1}}, {254, {254}}, {255, {255, 0}}, {256, {255, 1}}, {510, {255, 255, 0}},
      {65'024, largest},
  };
  for (const auto& c : cases) {
    const std::string bytes = packet(c.size);
    const auto pages = oggPages(OggOpus::page(serial, 0, 0, 0, {bytes}));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].lacing, c.lacing) << c.size;
  }
}

TEST(OggOpusTest, PageCarriesItsFieldsAndChecksum) {
  const std::string first = packet(300), second = packet(3);
  // The granule needs more than 32 bits, so a writer that cut it to four bytes would fail here.
  const std::string bytes = OggOpus::page(serial, 0x04, 123'456'789'012, 7, {first, second});
  const auto pages = oggPages(bytes);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].flags, 0x04);
  EXPECT_EQ(pages[0].granule, 123'456'789'012);
  EXPECT_EQ(pages[0].serial, serial);
  EXPECT_EQ(pages[0].sequence, 7u);
  // 300 bytes are 255 + 45 and the second packet is a single 3, so the body that follows is 303
  // bytes long.
  EXPECT_EQ(pages[0].lacing, (std::vector<std::uint8_t>{255, 45, 3}));
  EXPECT_EQ(bytes.substr(bytes.size() - 303), first + second);
  // The stored value can only be reproduced with the checksum field set back to zero, as it was
  // when the sum was taken.
  std::string unsummed = bytes;
  unsummed.replace(22, 4, std::string(4, '\0'));
  EXPECT_EQ(pages[0].storedChecksum, OggOpus::checksum(unsummed));
}

// The checksum must agree with other writers, or players reject our pages.
TEST(OggOpusTest, ChecksumAgreesWithPagesThatFfmpegWrote) {
  test::TempDir dir;
  test::ffmpeg(
      {"-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-c:a", "libopus", (dir / "a.ogg").string()});
  const auto pages = oggPages(test::readFile(dir / "a.ogg"));
  ASSERT_GE(pages.size(), 3u);
  for (const auto& page : pages) {
    std::string unsummed = page.bytes;
    unsummed.replace(22, 4, std::string(4, '\0'));
    EXPECT_EQ(OggOpus::checksum(unsummed), page.storedChecksum) << "page " << page.sequence;
  }
  // With no input the sum keeps its starting value, zero, and nothing is inverted at the end.
  EXPECT_EQ(OggOpus::checksum(""), 0u);
}

TEST(OggOpusTest, IdentificationHeaderOfAMonoStream) {
  // The length is given explicitly because the text contains zero bytes. The pre-skip 312 is
  // 0x0138 and stands as 38 01, low byte first; the rate 48'000 is 0xBB80 and stands as 80 BB 00
  // 00.
  const std::string expected("OpusHead\x01\x01\x38\x01\x80\xBB\x00\x00\x00\x00\x00", 19);
  EXPECT_EQ(OggOpus::head(312), expected);
  EXPECT_EQ(OggOpus::head(0x1'0138), expected); // only the low 16 bits are kept
}

TEST(OggOpusTest, PacketDurationsFromTheTableOfContents) {
  struct Case {
    std::uint8_t toc;
    std::optional<std::uint8_t> frameCount;
    std::int64_t samples;
  };
  // The top five bits of the first byte select the frame duration and the low two bits the frame
  // count: code 0 is one frame, 1 and 2 are two, and 3 takes the count from the next byte. 0x0B is
  // 00001 0 11, configuration 1 with code 3, so a count of 3 gives 3 * 960 = 2'880. The limit of
  // 120 ms is 5'760 samples and is itself still allowed: 48 * 120 passes, while 7 * 960 = 6'720
  // gives 0.
  const Case cases[] = {
      {0xF8, std::nullopt, 960},   // config 31 (20 ms), one frame
      {0x0B, 3, 2'880},            // config 1 (20 ms), code 3 with three frames
      {0x01, std::nullopt, 960},   // config 0 (10 ms), two frames
      {0x12, std::nullopt, 3'840}, // config 2 (40 ms), two frames of different sizes
      {0x18, std::nullopt, 2'880}, // config 3 (60 ms)
      {0x60, std::nullopt, 480},   // config 12: hybrid 10 ms
      {0x68, std::nullopt, 960},   // config 13: hybrid 20 ms
      {0x80, std::nullopt, 120},   // config 16: 2.5 ms
      {0x03, std::nullopt, 0},     // code 3 without its count byte
      {0x03, 0, 0},
      // A packet holds at most 120 ms: beyond, it is damaged and decodes to nothing.
      {0x1B, 2, 5'760},  // config 3 (60 ms), code 3 with two frames
      {0x83, 48, 5'760}, // config 16 (2.5 ms), code 3 with 48 frames
      {0x1B, 63, 0},     // 63 frames of 60 ms, 3.78 s
      {0x0B, 7, 0},      // 7 frames of 20 ms
  };
  // The cast makes a failure print the byte as a number instead of a character.
  for (const auto& c : cases) EXPECT_EQ(OggOpus::samples(c.toc, c.frameCount), c.samples) << int(c.toc);
}

TEST(OggOpusTest, PagerStartsWithTheTwoHeaderPages) {
  const OggOpus::Pager pager(OggOpus::head(312), serial);
  const auto pages = oggPages(pager.header());
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].sequence, 0u);
  // 0x02 marks the beginning of the stream and belongs to the first page alone.
  EXPECT_EQ(pages[0].flags, 0x02);
  EXPECT_EQ(pages[0].granule, 0);
  EXPECT_EQ(pages[0].bytes.substr(28), OggOpus::head(312));
  EXPECT_EQ(pages[1].sequence, 1u);
  EXPECT_EQ(pages[1].flags, 0);
  EXPECT_EQ(pages[1].granule, 0);
  // The 23 bytes are the magic (8), the vendor's length 7 in four bytes, the vendor (7) and a
  // comment count of zero in four bytes. The explicit length keeps the zeros at the end.
  EXPECT_EQ(pages[1].bytes.substr(28), std::string("OpusTags\x07\0\0\0velmora\0\0\0\0", 23));
  EXPECT_EQ(pages[1].serial, serial);
}

TEST(OggOpusTest, PageIsCompletedWhenTheFiftyFirstPacketArrives) {
  OggOpus::Pager pager(OggOpus::head(312), serial);
  // An empty result means that the packet was taken and is held, not that it was lost.
  for (int i = 0; i < 50; ++i) EXPECT_EQ(pager.append(packet(100), 960), "") << i;
  // The 51st packet pushes out the 50 before it and is held for the next page itself. A page is
  // therefore not released at the moment it becomes full.
  const auto full = oggPages(pager.append(packet(100), 960));
  ASSERT_EQ(full.size(), 1u);
  EXPECT_EQ(full[0].lacing.size(), 50u);
  EXPECT_EQ(full[0].granule, 50 * 960);
  // The header pages took the sequence numbers 0 and 1.
  EXPECT_EQ(full[0].sequence, 2u);
  EXPECT_EQ(full[0].flags, 0);
  for (int i = 51; i < 60; ++i) EXPECT_EQ(pager.append(packet(100), 960), "");
  const auto last = oggPages(pager.finish(std::nullopt));
  ASSERT_EQ(last.size(), 1u);
  // The page holds the 51st packet and the nine added by the loop above. Its granule still counts
  // from the start of the stream, not from the start of the page.
  EXPECT_EQ(last[0].lacing.size(), 10u);
  EXPECT_EQ(last[0].granule, 60 * 960);
  EXPECT_EQ(last[0].sequence, 3u);
  EXPECT_EQ(last[0].flags, 0x04);
  EXPECT_EQ(pager.finish(std::nullopt), ""); // nothing held any more
}

TEST(OggOpusTest, PageIsCompletedWhenTheLacingValuesRunOut) {
  OggOpus::Pager pager(OggOpus::head(312), serial);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pager.append(packet(20'000), 960), ""); // 79 values each
  // 20'000 is 78 * 255 + 110, hence 79 values. Three packets use 237 of the 255 available and a
  // fourth would need 316 in all, so the page goes out long before it has 50 packets.
  const auto pages = oggPages(pager.append(packet(20'000), 960));
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].lacing.size(), 237u);
  EXPECT_EQ(pages[0].granule, 3 * 960);
}

TEST(OggOpusTest, LargestPacketFitsAndALargerOneLeavesThePagerUnchanged) {
  OggOpus::Pager pager(OggOpus::head(312), serial);
  EXPECT_EQ(pager.append(packet(10), 960), "");
  // The inner catch checks the error's value and throws it again; the outer macro checks that
  // something of this type was thrown at all. Without the rethrow the test would fail, and without
  // the macro a call that throws nothing would pass.
  EXPECT_THROW(
      {
        try {
          // 65'025 is 255 * 255 and would need 256 lacing values, one more than fits on a page.
          pager.append(packet(65'025), 960);
        } catch (const AudioCutError& error) {
          EXPECT_EQ(error, AudioCutError::unsupported("an Opus packet is too large"));
          EXPECT_EQ(error.description(), "cannot cut the audio: an Opus packet is too large");
          throw;
        }
      },
      AudioCutError);
  const auto first = oggPages(pager.append(packet(65'024), 960)); // alone on a page
  ASSERT_EQ(first.size(), 1u);
  // The page holds just the 10-byte packet and its granule is 960. Had the refused packet been
  // counted before the size check, the granule or the lacing would show it.
  EXPECT_EQ(first[0].lacing, std::vector<std::uint8_t>{10});
  EXPECT_EQ(first[0].granule, 960);
  const auto last = oggPages(pager.finish(std::nullopt));
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0].lacing.size(), 255u);
  EXPECT_EQ(last[0].granule, 2 * 960);
}

TEST(OggOpusTest, HeadLargerThanAPageIsRefusedByTheWriter) {
  // A damaged file whose identification header runs on over two pages.
  const std::string longHead = std::string(OggOpus::headMagic) + std::string(65'025 - 8, '\1');
  // The first page is filled by 255 values of 255, so the header packet has no end there. The
  // second page carries the continuation flag and a lone 0, which ends the packet without adding a
  // byte.
  const std::string file =
      rawPage(0x02, serial, 0, std::vector<std::uint8_t>(255, 255), longHead.substr(0, 255 * 255)) +
      rawPage(0x01, serial, 1, {0}, "") +
      rawPage(0, serial, 2, {static_cast<std::uint8_t>(OggOpus::tags().size())}, OggOpus::tags()) +
      rawPage(0, serial, 3, {3}, packet(3));
  const auto stream = OggOpus::parse(file);
  // Reading accepts a header of this size, so the limit has to be enforced when a stream is
  // written.
  ASSERT_EQ(stream.head, longHead);
  EXPECT_THROW(
      {
        try {
          OggOpus::write(stream.head, serial, {{packet(3), 960}});
        } catch (const AudioCutError& error) {
          EXPECT_EQ(error, AudioCutError::unsupported("an Opus packet is too large"));
          throw;
        }
      },
      AudioCutError);

  // One byte less needs 255 values and fits on a single page again.
  const std::string largestHead = longHead.substr(0, 65'024);
  const auto written = OggOpus::write(largestHead, serial, {{packet(3), 960}});
  EXPECT_EQ(OggOpus::parse(written).head, largestHead);
}

TEST(OggOpusTest, LastGranuleIsCappedOnlyByALowerLimit) {
  struct Case {
    std::optional<std::int64_t> limit;
    std::int64_t granule;
  };
  // Three packets of 960 end at 2'880. A higher or equal limit changes nothing, while 2'000 moves
  // the end forward, which tells a decoder to drop the last 880 samples.
  const Case cases[] = {{std::nullopt, 2'880}, {5'000, 2'880}, {2'880, 2'880}, {2'000, 2'000}};
  for (const auto& c : cases) {
    OggOpus::Pager pager(OggOpus::head(312), serial);
    for (int i = 0; i < 3; ++i) pager.append(packet(50), 960);
    const auto pages = oggPages(pager.finish(c.limit));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].granule, c.granule) << c.limit.value_or(-1);
  }
}

TEST(OggOpusTest, StreamWithoutAudioIsTheTwoHeaderPages) {
  const std::string stream = OggOpus::write(OggOpus::head(312), serial, {});
  EXPECT_EQ(stream, OggOpus::Pager(OggOpus::head(312), serial).header());
  // The end flag is set on the last audio page, so a stream without audio carries it nowhere.
  for (const auto& page : oggPages(stream)) EXPECT_EQ(page.flags & OggOpus::endOfStreamFlag, 0);
}

TEST(OggOpusTest, WrittenStreamReadsBackPacketForPacket) {
  std::vector<OggOpus::EncodedPacket> packets;
  // The sizes reach both page limits and the edges of the lacing rule: 254 to 256 bytes around one
  // full value, four packets of 20'000 that exceed one page, and 65'024 that fills a page alone.
  // The 120 small packets added below then run into the limit of 50 per page.
  const std::size_t sizes[] = {1, 2, 254, 255, 256, 20'000, 20'000, 20'000, 20'000, 65'024, 7};
  for (const std::size_t size : sizes)
    packets.push_back({packet(size, static_cast<char>('a' + size % 26)), 960});
  for (int i = 0; i < 120; ++i) packets.push_back({packet(40 + static_cast<std::size_t>(i)), 960});
  const std::string head = OggOpus::head(312);
  const std::string file = OggOpus::write(head, serial, packets);

  const auto stream = OggOpus::parse(file);
  EXPECT_EQ(stream.serial, serial);
  EXPECT_EQ(stream.head, head);
  ASSERT_EQ(stream.packets.size(), packets.size());
  for (std::size_t i = 0; i < packets.size(); ++i) {
    // The fill character depends on the size, so bytes taken from a neighbouring packet of another
    // size would be noticed.
    EXPECT_EQ(packetBytes(file, stream.packets[i]), packets[i].bytes) << i;
    EXPECT_EQ(stream.packets[i].samples, 960) << i;
  }
  const auto pages = oggPages(file);
  EXPECT_EQ(pages.back().granule, static_cast<std::int64_t>(packets.size()) * 960);
  EXPECT_EQ(pages.back().flags, OggOpus::endOfStreamFlag);
  // A page lost or numbered twice at any of the page breaks would leave a gap or a repeat here.
  for (std::size_t i = 0; i < pages.size(); ++i) EXPECT_EQ(pages[i].sequence, i);
}

TEST(OggOpusTest, FilesThatAreNoOpusStreamAreRefused) {
  test::TempDir dir;
  test::ffmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "libvorbis", (dir / "v.ogg").string()});
  const std::string opusHeader = OggOpus::page(serial, 0x02, 0, 0, {OggOpus::head(312)});
  const std::string notOgg = "not an Ogg file", noOpus = "no Opus stream";
  struct Case {
    std::string name;
    std::string file;
    std::string detail;
  };
  // The message depends on how far reading gets. Inputs long enough for a page header but without
  // its pattern at the start are called no Ogg file; inputs too short for a header, and Ogg pages
  // without a complete Opus header packet, are called no Opus stream. A lacing value of 255 alone
  // leaves its packet open, so that page ends no packet.
  const Case cases[] = {
      {"MP3 with a tag", "ID3\x04" + std::string(60, '\0'), notOgg},
      {"text", std::string(40, 't'), notOgg},
      {"empty", "", noOpus},
      {"shorter than a page header", "OggS", noOpus},
      {"Vorbis", test::readFile(dir / "v.ogg"), noOpus},
      {"broken before the header", rawPage(0x02, 1, 0, {3}, "abc") + "garbage garbage garbage garbage",
       noOpus},
      {"header but no packet ended", rawPage(0x02, 1, 0, {255}, std::string(255, 'x')), noOpus},
      {"header only, truncated", opusHeader.substr(0, opusHeader.size() - 1), noOpus},
  };
  for (const auto& c : cases) EXPECT_EQ(cutFailure(c.file), "cannot cut the audio: " + c.detail) << c.name;
}

TEST(OggOpusTest, TheHeadIsTheOpusHeadOfTheFirstPageWhateverItsFlags) {
  const std::string tags = OggOpus::tags();
  const std::string audio = packet(20);
  const std::string rest = rawPage(0, serial, 1, {static_cast<std::uint8_t>(tags.size())}, tags) +
                           rawPage(0, serial, 2, {20}, audio);
  // A first page that claims to continue a packet: its head is still the head.
  const std::string continued = rawPage(0x03, serial, 0, {19}, OggOpus::head(312)) + rest;
  // Flags 0x03 combine "continued" with "beginning of the stream". Later in a stream such a packet
  // would be dropped as the rest of an unknown one, but on the first page it is kept.
  const auto stream = OggOpus::parse(continued);
  EXPECT_EQ(stream.head, OggOpus::head(312));
  ASSERT_EQ(stream.packets.size(), 1u);
  EXPECT_EQ(packetBytes(continued, stream.packets[0]), audio);

  // An empty packet before the head leaves no OpusHead to read the stream by.
  const std::string emptyFirst = rawPage(0x02, serial, 0, {0, 19}, OggOpus::head(312)) + rest;
  EXPECT_EQ(cutFailure(emptyFirst), "cannot cut the audio: no Opus stream");
}

TEST(OggOpusTest, DamagedTailEndsTheStreamQuietly) {
  std::vector<OggOpus::EncodedPacket> packets(120, {packet(30), 960});
  const std::string file = OggOpus::write(OggOpus::head(312), serial, packets);
  // 50 packets per page: the third audio page (20 packets) is the last.
  EXPECT_EQ(OggOpus::parse(file.substr(0, file.size() - 5)).packets.size(), 100u);
  // The first tail has the pattern but only 19 bytes, less than a page header; the second is long
  // enough but has no pattern. Neither may cost a packet read before it or cause an error.
  EXPECT_EQ(OggOpus::parse(file + "OggS but not a page").packets.size(), 120u);
  EXPECT_EQ(OggOpus::parse(file + std::string(40, 'z')).packets.size(), 120u);
}

TEST(OggOpusTest, PagesOfAnotherStreamAreSkipped) {
  const std::string audio = packet(20);
  // Both streams start with a header of the same kind, so the serial of the first page is what
  // decides which pages belong to the result.
  const std::string file =
      rawPage(0x02, serial, 0, {19}, OggOpus::head(0)) +
      rawPage(0x02, 99, 0, {8}, "OpusHead") + // a second stream begins
      rawPage(0, serial, 1, {static_cast<std::uint8_t>(OggOpus::tags().size())}, OggOpus::tags()) +
      rawPage(0, 99, 1, {5}, packet(5)) + rawPage(0, serial, 2, {20}, audio) +
      rawPage(0, 99, 2, {5}, packet(5));
  const auto stream = OggOpus::parse(file);
  EXPECT_EQ(stream.serial, serial);
  ASSERT_EQ(stream.packets.size(), 1u);
  EXPECT_EQ(packetBytes(file, stream.packets[0]), audio);
}

TEST(OggOpusTest, PacketsContinueAcrossPages) {
  const std::string tags = OggOpus::tags();
  const std::string headers = rawPage(0x02, serial, 0, {19}, OggOpus::head(0)) +
                              rawPage(0, serial, 1, {static_cast<std::uint8_t>(tags.size())}, tags);
  // 520 bytes need the lacing values 255, 255 and 10. The pages below cut the packet after each
  // 255, so the first two pages end without ending the packet.
  const std::string longPacket = packet(255 + 255 + 10, 'L');
  const std::string spanning = headers + rawPage(0, serial, 2, {255}, longPacket.substr(0, 255)) +
                               rawPage(0x01, serial, 3, {255}, longPacket.substr(255, 255)) +
                               rawPage(0x01, serial, 4, {10, 3}, longPacket.substr(510) + packet(3));
  const auto stream = OggOpus::parse(spanning);
  ASSERT_EQ(stream.packets.size(), 2u);
  // A packet is kept as ranges of the file, one for each page it touches, and packetBytes joins
  // them.
  EXPECT_EQ(stream.packets[0].pieces.size(), 3u);
  EXPECT_EQ(packetBytes(spanning, stream.packets[0]), longPacket);
  EXPECT_EQ(packetBytes(spanning, stream.packets[1]), packet(3));

  // The page before is missing: the continued piece cannot be completed.
  const std::string orphan = headers + rawPage(0x01, serial, 3, {10, 3}, longPacket.substr(510) + packet(3));
  const auto rest = OggOpus::parse(orphan);
  // Only the piece without a beginning is dropped; the packet that starts on the same page is
  // kept.
  ASSERT_EQ(rest.packets.size(), 1u);
  EXPECT_EQ(packetBytes(orphan, rest.packets[0]), packet(3));

  // A page that does not continue ends an unfinished packet.
  const std::string abandoned = headers + rawPage(0, serial, 2, {255}, longPacket.substr(0, 255)) +
                                rawPage(0, serial, 3, {3}, packet(3));
  const auto kept = OggOpus::parse(abandoned);
  // The 255 bytes already gathered are discarded and must not be put in front of the new packet.
  ASSERT_EQ(kept.packets.size(), 1u);
  EXPECT_EQ(packetBytes(abandoned, kept.packets[0]), packet(3));
}

TEST(OggOpusTest, PacketsWithoutSamplesAreLeftOut) {
  // The two in the middle have no duration: one has no first byte, the other asks for a frame
  // count that does not follow. The writer accepts them, and the parser is what leaves them out.
  const std::vector<OggOpus::EncodedPacket> packets{
      {packet(4), 960}, {"", 0}, {std::string(1, '\x03'), 0}, {packet(4), 960}};
  const auto stream = OggOpus::parse(OggOpus::write(OggOpus::head(0), serial, packets));
  EXPECT_EQ(stream.packets.size(), 2u);
}

TEST(OggOpusTest, AStreamIsReadUpToALimitOfAudioPackets) {
  // Pages of 255 packets of one byte, the least a packet with samples takes,
  // between pages of 255 empty packets, which are left out.
  const std::string oneByte(1, toc20ms);
  // These are views, and those in ones point into oneByte, which has to live until the pages are
  // built.
  const std::vector<std::string_view> ones(255, oneByte), empties(255, "");
  std::string file = OggOpus::page(serial, 0x02, 0, 0, {OggOpus::head(0)}) +
                     OggOpus::page(serial, 0, 0, 1, {OggOpus::tags()});
  for (std::uint32_t sequence = 2; sequence < 6; ++sequence)
    file += OggOpus::page(serial, 0, 0, sequence, sequence % 2 == 0 ? ones : empties);
  // Pages 2 and 4 hold 2 * 255 = 510 packets with samples, and pages 3 and 5 as many empty ones. A
  // limit of 510 is enough, so the limit itself is allowed and packets left out do not count
  // towards it.
  EXPECT_EQ(OggOpus::parse(file, 510).packets.size(), 510u);
  EXPECT_EQ(cutFailure(file, 509), "cannot cut the audio: too many packets");
}

TEST(OggOpusTest, ReadsStreamsThatFfmpegWrote) {
  test::TempDir dir;
  const auto path = dir / "speech.ogg";
  test::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=300:duration=2.5", "-c:a", "libopus", "-b:a", "32k",
                "-ac", "1", "-ar", "48000", path.string()});
  const std::string file = test::readFile(path);
  const auto pages = oggPages(file);
  const auto stream = OggOpus::parse(file);
  EXPECT_EQ(stream.serial, pages.front().serial);
  ASSERT_GE(stream.head.size(), 19u);
  EXPECT_EQ(stream.head.substr(0, 8), "OpusHead");
  // Taken from the file's own header, because the encoder that ffmpeg uses chooses the value.
  const std::int64_t preSkip = test::preSkipOf(stream.head);
  std::int64_t total = 0;
  for (const auto& p : stream.packets) total += p.samples;
  EXPECT_EQ(pages.back().granule - preSkip, 120'000); // 2.5 s
  // The packets cover the pre-skip and the audio, rounded up to whole packets. The last granule
  // cuts off this padding, which must be shorter than one packet of 960 samples.
  EXPECT_GE(total, pages.back().granule);
  EXPECT_LT(total - pages.back().granule, 960);
}

} // namespace
} // namespace velmora

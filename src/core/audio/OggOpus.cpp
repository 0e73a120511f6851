/*
 * Reads an Ogg file into the packets of its first Opus stream, and builds the pages, header
 * packets and checksums for writing one. On reading, `StreamReader` steps from page to page, uses
 * the lacing values to cut page bodies into byte ranges, and joins ranges in `pending_` until a
 * packet ends. Audio stays as ranges into the input, while the identification header is copied. On
 * writing, `write` hands packets to a `Pager`, which passes back finished pages to be
 * concatenated.
 */
#include "core/audio/OggOpus.h"

#include "core/audio/AudioCutError.h"
#include "core/audio/OggOpusPager.h"

#include <array>

namespace velmora::OggOpus {

namespace {

constexpr std::uint32_t polynomial = 0x04C11DB7;
constexpr std::size_t pageHeaderBytes = 27;

// Entry i is what byte i leaves in the CRC register after eight shifts. For i = 1 the bit reaches
// the top after seven shifts and the eighth folds in the polynomial, so the entry is 0x04C11DB7
// itself.
constexpr std::array<std::uint32_t, 256> makeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t value = i << 24;
    for (int bit = 0; bit < 8; ++bit) value = (value & 0x8000'0000u) ? (value << 1) ^ polynomial : value << 1;
    table[i] = value;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> crcTable = makeCrcTable();

void appendLittleEndian(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The cast to unsigned keeps bytes from 0x80 up from turning negative in sums and shifts. The
// caller checks that the offset is in range.
std::uint8_t byteAt(std::string_view bytes, std::int64_t offset) {
  return static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(offset)]);
}

// Begins with the highest byte, so 01 02 00 00 reads as 0x0201, or 513.
std::uint32_t readLe32(std::string_view bytes, std::int64_t offset) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | byteAt(bytes, offset + i);
  return value;
}

std::string_view slice(std::string_view bytes, ByteRange range) {
  return bytes.substr(static_cast<std::size_t>(range.start), static_cast<std::size_t>(range.size()));
}

// Walks the pages of a file and gathers the packets of the first Opus
// stream, joining packets continued across pages.
class StreamReader {
public:
  StreamReader(std::string_view bytes, std::size_t packetLimit)
      : bytes_(bytes), size_(static_cast<std::int64_t>(bytes.size())), packetLimit_(packetLimit) {}

  Stream read() {
    while (readPage()) {
    }
    return result();
  }

private:
  // False when reading ends: no further complete page.
  bool readPage() {
    if (size_ - position_ < static_cast<std::int64_t>(pageHeaderBytes)) return false;
    // A missing capture pattern is an error at the start of the file or before an Opus stream was
    // found. Later it only ends the reading, and the packets gathered so far are kept.
    if (bytes_.substr(static_cast<std::size_t>(position_), capture.size()) != capture) {
      if (position_ == 0) throw AudioCutError::unsupported("not an Ogg file");
      if (searching_) throw AudioCutError::unsupported("no Opus stream");
      return false;
    }
    const std::int64_t lacingStart = position_ + static_cast<std::int64_t>(pageHeaderBytes);
    const std::int64_t lacingCount = byteAt(bytes_, position_ + 26);
    if (lacingStart + lacingCount > size_) return false;
    std::int64_t bodySize = 0;
    for (std::int64_t i = 0; i < lacingCount; ++i) bodySize += byteAt(bytes_, lacingStart + i);
    const std::int64_t bodyStart = lacingStart + lacingCount;
    // A page cut off by the end of the file is not used at all, so every range taken from a page
    // lies within `bytes_`.
    if (bodyStart + bodySize > size_) return false;
    const std::int64_t next = bodyStart + bodySize;
    const std::uint32_t pageSerial = readLe32(bytes_, position_ + 14);
    const std::uint8_t flags = byteAt(bytes_, position_ + 5);

    if (searching_) {
      // The size test comes first, so the magic is compared only with bytes of this page's body.
      const bool carriesHead =
          (flags & beginningOfStreamFlag) && bodySize >= 8 &&
          bytes_.substr(static_cast<std::size_t>(bodyStart), headMagic.size()) == headMagic;
      if (!carriesHead) {
        position_ = next;
        return true;
      }
      serial_ = pageSerial;
    } else if (pageSerial != serial_) {
      position_ = next;
      return true;
    }

    // The page that begins a stream continues nothing, whatever its flags say.
    takePage(searching_ ? static_cast<std::uint8_t>(flags & ~continuedPacketFlag) : flags, lacingStart,
             lacingCount, bodyStart);
    searching_ = false;
    position_ = next;
    return true;
  }

  // Cuts one page body into packets. Lacing values 255, 10, 255 give a finished packet of 265
  // bytes and 255 bytes that wait in `pending_` for the next page.
  void takePage(std::uint8_t flags, std::int64_t lacingStart, std::int64_t lacingCount,
                std::int64_t bodyStart) {
    // A page that continues a packet whose beginning was never seen drops
    // that packet; a page that does not continue one ends any unfinished packet.
    bool dropFirst = false;
    if (flags & continuedPacketFlag) {
      dropFirst = pending_.empty();
    } else {
      pending_.clear();
    }
    std::int64_t packetStart = bodyStart;
    std::int64_t cursor = bodyStart;
    bool first = true;
    std::uint8_t lastValue = 0;
    for (std::int64_t i = 0; i < lacingCount; ++i) {
      lastValue = byteAt(bytes_, lacingStart + i);
      cursor += lastValue;
      // A value of 255 means the packet goes on; a smaller one ends it. A packet of exactly 255
      // bytes therefore needs a closing 0.
      if (lastValue == 255) continue;
      if (!(first && dropFirst)) {
        addPiece({packetStart, cursor});
        completePacket();
      }
      // Needed after a kept packet too: its ranges were moved out, and the next packet must begin
      // with an empty list.
      pending_.clear();
      first = false;
      packetStart = cursor;
    }
    // When the whole page belongs to a dropped packet, nothing is stored. `pending_` stays empty,
    // so a following continuation page drops its part as well.
    if (lacingCount > 0 && lastValue == 255 && !(first && dropFirst)) addPiece({packetStart, cursor});
  }

  void addPiece(ByteRange piece) {
    // A packet closed by a lone 0 on the next page gets no empty range for it.
    if (!piece.empty()) pending_.push_back(piece);
  }

  // Takes the pending packet: the identification header, the comment
  // header, then audio, where only packets with samples are kept.
  void completePacket() {
    if (headerPackets_ < 2) {
      if (headerPackets_ == 0)
        for (const ByteRange& piece : pending_) head_ += slice(bytes_, piece);
      ++headerPackets_;
      return;
    }
    if (pending_.empty()) return;
    const ByteRange first = pending_.front();
    std::optional<std::uint8_t> frameCount;
    // Looking at the first piece is enough: a packet that runs on to another page has at least 255
    // bytes on this one, so a one-byte first piece is the entire packet.
    if (first.size() >= 2) frameCount = byteAt(bytes_, first.start + 1) & 0x3F;
    const std::int64_t count = samples(byteAt(bytes_, first.start), frameCount);
    if (count <= 0) return;
    // Tested before adding, so exactly `packetLimit` packets are still accepted.
    if (packets_.size() == packetLimit_) throw AudioCutError::unsupported("too many packets");
    packets_.push_back(Packet{std::move(pending_), count});
  }

  Stream result() {
    // No header packet is counted if the file ends before the first packet is complete.
    if (headerPackets_ == 0 || !head_.starts_with(headMagic))
      throw AudioCutError::unsupported("no Opus stream");
    return Stream{serial_, std::move(head_), std::move(packets_)};
  }

  std::string_view bytes_;
  std::int64_t size_;
  std::int64_t position_ = 0;
  bool searching_ = true;
  std::uint32_t serial_ = 0;
  std::size_t packetLimit_;
  int headerPackets_ = 0;
  std::string head_;
  std::vector<Packet> packets_;
  std::vector<ByteRange> pending_;
};

} // namespace

// Handles a byte at a time: the register's top byte, combined with the input byte, picks the table
// entry.
std::uint32_t checksum(std::string_view bytes) {
  std::uint32_t crc = 0;
  for (const char c : bytes) crc = (crc << 8) ^ crcTable[((crc >> 24) ^ static_cast<std::uint8_t>(c)) & 0xFF];
  return crc;
}

std::string page(std::uint32_t serial, std::uint8_t flags, std::int64_t granule, std::uint32_t sequence,
                 const std::vector<std::string_view>& packets) {
  std::string lacing;
  std::size_t dataSize = 0;
  for (const std::string_view packet : packets) {
    // A packet of 600 bytes gets 255, 255, 90; one of 510 bytes gets 255, 255, 0, as the last
    // value must be below 255.
    lacing.append(packet.size() / 255, static_cast<char>(255));
    lacing.push_back(static_cast<char>(packet.size() % 255));
    dataSize += packet.size();
  }
  std::string out;
  out.reserve(pageHeaderBytes + lacing.size() + dataSize);
  out += capture;
  out.push_back(0);
  out.push_back(static_cast<char>(flags));
  appendLittleEndian(out, static_cast<std::uint64_t>(granule), 8);
  appendLittleEndian(out, serial, 4);
  appendLittleEndian(out, sequence, 4);
  // The checksum is computed with its own field set to zero, then written over these four bytes.
  // They start at offset 22, after 4 + 1 + 1 + 8 + 4 + 4 bytes.
  appendLittleEndian(out, 0, 4);
  // The count is stored in one byte, hence the limit of 255 lacing values.
  out.push_back(static_cast<char>(lacing.size()));
  out += lacing;
  for (const std::string_view packet : packets) out += packet;
  const std::string crc = le32(checksum(out));
  out.replace(22, 4, crc);
  return out;
}

std::string head(std::int64_t preSkip) {
  std::string out(headMagic);
  out.push_back(1); // version
  out.push_back(1); // channels
  // A pre-skip of 312 is 0x0138 and is stored as 38 01.
  appendLittleEndian(out, static_cast<std::uint64_t>(preSkip) & 0xFFFF, 2);
  appendLittleEndian(out, samplesPerSecond, 4);
  appendLittleEndian(out, 0, 2); // output gain
  out.push_back(0);              // channel mapping family
  return out;
}

std::string tags() {
  std::string out(tagsMagic);
  out += le32(static_cast<std::uint32_t>(vendor.size()));
  out += vendor;
  out += le32(0);
  return out;
}

std::string le32(std::uint32_t value) {
  std::string out;
  appendLittleEndian(out, value, 4);
  return out;
}

std::int64_t samples(std::uint8_t toc, std::optional<std::uint8_t> frameCount) {
  static constexpr std::array<std::int64_t, 4> silkFrames{480, 960, 1920, 2880};
  static constexpr std::array<std::int64_t, 2> hybridFrames{480, 960};
  static constexpr std::array<std::int64_t, 4> celtFrames{120, 240, 480, 960};
  const int config = toc >> 3;
  // The upper five bits of the byte select the frame length. The masks work because the groups
  // begin at 0, 12 and 16, so the low bits count from 0 in each.
  const std::int64_t frameSamples = config < 12   ? silkFrames[config & 3]
                                    : config < 16 ? hybridFrames[config & 1]
                                                  : celtFrames[config & 3];
  std::int64_t frames = 0;
  switch (toc & 3) {
  case 0:
    frames = 1;
    break;
  case 1:
  case 2:
    frames = 2;
    break;
  default:
    // Without its count byte a code 3 packet has 0 frames and so 0 samples.
    frames = frameCount.value_or(0);
    break;
  }
  // A packet longer than 120 ms is damaged: decoders refuse it.
  constexpr std::int64_t longestPacket = 5'760;
  // For 0xFF the frame length is 960: a count of 6 gives 5,760, which is accepted, and 7 gives
  // 6,720, which returns 0.
  const std::int64_t total = frameSamples * frames;
  return total <= longestPacket ? total : 0;
}

Stream parse(std::string_view bytes, std::size_t packetLimit) {
  return StreamReader(bytes, packetLimit).read();
}

std::string write(std::string_view head, std::uint32_t serial, const std::vector<EncodedPacket>& packets) {
  Pager pager(head, serial);
  std::string out = pager.header();
  for (const EncodedPacket& packet : packets) out += pager.append(packet.bytes, packet.samples);
  // With no granule given, the pager keeps the sum of the packets' samples.
  out += pager.finish(std::nullopt);
  return out;
}

} // namespace velmora::OggOpus

#pragma once

#include "core/audio/ByteRange.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The Ogg container of an Opus stream: pages with their checksum, the two
// header packets, and reading a file back into its packets. Operations
// without state; packing packets into pages is OggOpus::Pager.
namespace velmora::OggOpus {

inline constexpr std::string_view capture = "OggS";
inline constexpr std::string_view headMagic = "OpusHead";
inline constexpr std::string_view tagsMagic = "OpusTags";
inline constexpr std::string_view vendor = "velmora";

inline constexpr std::uint8_t continuedPacketFlag = 0x01;
inline constexpr std::uint8_t beginningOfStreamFlag = 0x02;
inline constexpr std::uint8_t endOfStreamFlag = 0x04;

// Limits of the pages we write; other writers' pages may hold more packets.
inline constexpr std::size_t maximumPacketsPerPage = 50;
inline constexpr std::size_t maximumLacingValues = 255;
inline constexpr std::size_t maximumPacketBytes = 65'024;

// Every Opus stream is decoded at this rate, whatever the input was.
inline constexpr std::int64_t samplesPerSecond = 48'000;

// One audio packet of a parsed stream: the concatenation of its pieces (one
// per page it spans) and the number of 48 kHz samples it decodes to.
struct Packet {
  std::vector<ByteRange> pieces;
  std::int64_t samples = 0;
  bool operator==(const Packet&) const = default;
};

// An Opus stream read from an Ogg file. `head` is the identification header
// as found; `packets` are the audio packets only, the pre-skip included.
struct Stream {
  std::uint32_t serial = 0;
  std::string head;
  std::vector<Packet> packets;
};

// A packet ready to be written, with the samples it decodes to.
struct EncodedPacket {
  std::string bytes;
  std::int64_t samples = 0;
  bool operator==(const EncodedPacket&) const = default;
};

// The most audio packets a stream is read with: more than the largest file
// read whole holds of ours (2 GiB of 20 ms packets of some 80 bytes, 150
// hours). A packet takes some 50 bytes in memory where a file may spend 2 on
// it: unbounded, 100 MB of one-byte packets took 5.9 GB.
inline constexpr std::size_t maximumPackets = 28'000'000;

// Reads the first Opus stream of an Ogg file. Packets are byte ranges into
// `bytes`, which the caller keeps. A truncated or damaged tail ends the
// stream quietly. Throws AudioCutError ("not an Ogg file", "no Opus stream",
// "too many packets" past `packetLimit` audio packets).
Stream parse(std::string_view bytes, std::size_t packetLimit = maximumPackets);

// One complete page with its checksum; `packets` need at most 255 lacing
// values together and are never split.
std::string page(std::uint32_t serial, std::uint8_t flags, std::int64_t granule, std::uint32_t sequence,
                 const std::vector<std::string_view>& packets);

// The Ogg CRC-32: polynomial 0x04C11DB7, not reflected, initial value 0, no final XOR.
std::uint32_t checksum(std::string_view bytes);

// The identification header of a mono 48 kHz stream; only the low 16 bits
// of the pre-skip are stored.
std::string head(std::int64_t preSkip);

// The comment header we write: our vendor and no comments.
std::string tags();

// Four bytes, least significant first.
std::string le32(std::uint32_t value);

// The 48 kHz samples of a packet from its table-of-contents byte and, for
// code 3 packets, the frame-count byte; 0 when the packet has none, or
// claims more than the 120 ms a packet may hold.
std::int64_t samples(std::uint8_t toc, std::optional<std::uint8_t> frameCount);

// A whole stream in memory: header pages, the packets in pages, and an end
// page whose granule is the sum of all samples. Throws AudioCutError when the
// head or a packet is larger than a page can take.
std::string write(std::string_view head, std::uint32_t serial, const std::vector<EncodedPacket>& packets);

} // namespace velmora::OggOpus

#pragma once

#include "core/audio/OggOpus.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::test {

// One Ogg page as found in a file, read field by field for checks.
struct OggPage {
  std::uint8_t flags = 0;
  std::int64_t granule = 0;
  std::uint32_t serial = 0;
  std::uint32_t sequence = 0;
  std::uint32_t storedChecksum = 0;
  std::vector<std::uint8_t> lacing;
  std::string bytes; // the whole page
};

// Every complete page of the file, one after another from the start.
std::vector<OggPage> oggPages(std::string_view file);

// The bytes of a parsed packet, its pieces joined.
std::string packetBytes(std::string_view file, const OggOpus::Packet& packet);

// The pre-skip stored in an identification header.
std::int64_t preSkipOf(std::string_view head);

} // namespace velmora::test

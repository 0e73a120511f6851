/*
 * Reads Ogg pages straight from their bytes, apart from OggOpus::parse, so that tests can hold
 * writer and parser against a second reader. oggPages walks a file from page to page, packetBytes
 * joins the pieces the parser found, and preSkipOf reads one header field.
 */
#include "OggPages.h"

#include <stdexcept>

namespace velmora::test {

namespace {
std::uint64_t little(std::string_view bytes, std::size_t offset, int count) {
  std::uint64_t value = 0;
  // Starts at the last byte because the lowest comes first in the file: 38 01 becomes 0x01, then
  // 0x0138, which is 312.
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(bytes[offset + i]);
  return value;
}
} // namespace

std::vector<OggPage> oggPages(std::string_view file) {
  std::vector<OggPage> pages;
  std::size_t at = 0;
  while (at + 27 <= file.size()) {
    // Bytes between pages are an error here and are not searched for the next page.
    if (file.substr(at, 4) != "OggS") throw std::runtime_error("no capture pattern at " + std::to_string(at));
    OggPage page;
    page.flags = static_cast<std::uint8_t>(file[at + 5]);
    page.granule = static_cast<std::int64_t>(little(file, at + 6, 8));
    page.serial = static_cast<std::uint32_t>(little(file, at + 14, 4));
    page.sequence = static_cast<std::uint32_t>(little(file, at + 18, 4));
    page.storedChecksum = static_cast<std::uint32_t>(little(file, at + 22, 4));
    const std::size_t count = static_cast<std::uint8_t>(file[at + 26]);
    std::size_t body = 0;
    for (std::size_t i = 0; i < count; ++i) {
      // The sum of the lacing values is the length of the body, which is stored nowhere else.
      page.lacing.push_back(static_cast<std::uint8_t>(file[at + 27 + i]));
      body += page.lacing.back();
    }
    const std::size_t size = 27 + count + body;
    // A page cut off at the end is left out without an error, since tests also read files that are
    // still being written.
    if (at + size > file.size()) break;
    page.bytes = std::string(file.substr(at, size));
    pages.push_back(std::move(page));
    at += size;
  }
  return pages;
}

std::string packetBytes(std::string_view file, const OggOpus::Packet& packet) {
  std::string bytes;
  for (const auto& piece : packet.pieces)
    bytes += file.substr(static_cast<std::size_t>(piece.start), static_cast<std::size_t>(piece.size()));
  return bytes;
}

std::int64_t preSkipOf(std::string_view head) {
  // The pre-skip takes bytes 10 and 11, so 12 bytes are the least that can be read.
  if (head.size() < 12) throw std::runtime_error("no identification header");
  return static_cast<std::int64_t>(little(head, 10, 2));
}

} // namespace velmora::test

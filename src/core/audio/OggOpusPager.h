#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::OggOpus {

// Packs packets into Ogg pages as they come: a page is completed when the
// next packet does not fit (50 packets or 255 lacing values), and its granule
// position counts the samples of every packet that ends on it or before.
class Pager {
public:
  // Makes the identification and comment pages (sequences 0 and 1). Throws
  // AudioCutError for a head over 65,024 bytes.
  Pager(std::string_view head, std::uint32_t serial);

  // The first two pages of the stream.
  const std::string& header() const { return header_; }

  // The page completed by this packet, or empty bytes. Throws AudioCutError
  // for a packet over 65,024 bytes and then changes nothing.
  std::string append(std::string_view packet, std::int64_t samples);

  // The last page, flagged end of stream, or empty bytes when nothing is
  // held. Its granule is capped at `lastGranule` when one is given, which
  // cuts off what the last packet adds beyond the end of the audio.
  std::string finish(std::optional<std::int64_t> lastGranule);

private:
  std::string takeHeldPage(std::uint8_t flags);

  std::string header_;
  std::uint32_t serial_;
  std::uint32_t sequence_ = 2;
  std::int64_t granule_ = 0;
  // The held packets one after another, and where each ends.
  std::string heldBytes_;
  std::vector<std::size_t> heldEnds_;
  std::size_t heldSegments_ = 0;
};

} // namespace velmora::OggOpus

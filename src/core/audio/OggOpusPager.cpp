/*
 * Collects packets until a page is full and returns pages as bytes for the caller to store.
 * `append` gives back the previous page when the new packet does not fit, otherwise an empty
 * string, and `finish` gives back the last one. Packets are held joined in one string with their
 * end offsets, which stay valid when that string grows.
 */
#include "core/audio/OggOpusPager.h"

#include "core/audio/AudioCutError.h"
#include "core/audio/OggOpus.h"

#include <algorithm>

namespace velmora::OggOpus {

namespace {

// A page holds one packet of at most 255 lacing values.
void checkFitsAPage(std::string_view packet) {
  if (packet.size() > maximumPacketBytes) throw AudioCutError::unsupported("an Opus packet is too large");
}

} // namespace

Pager::Pager(std::string_view head, std::uint32_t serial) : serial_(serial) {
  // The head of a damaged file may have run on over several pages.
  checkFitsAPage(head);
  header_ = page(serial, beginningOfStreamFlag, 0, 0, {head}) + page(serial, 0, 0, 1, {tags()});
}

std::string Pager::append(std::string_view packet, std::int64_t samples) {
  checkFitsAPage(packet);
  const std::size_t segments = packet.size() / 255 + 1;
  std::string completed;
  // The full page leaves before the new packet's samples are added, so its granule covers only the
  // packets on it.
  if (heldEnds_.size() >= maximumPacketsPerPage || heldSegments_ + segments > maximumLacingValues)
    completed = takeHeldPage(0);
  heldBytes_ += packet;
  heldEnds_.push_back(heldBytes_.size());
  heldSegments_ += segments;
  granule_ += samples;
  return completed;
}

std::string Pager::finish(std::optional<std::int64_t> lastGranule) {
  // A given granule can only lower the total, which trims padding at the end.
  if (lastGranule) granule_ = std::min(granule_, *lastGranule);
  // Each append leaves its own packet held, so after an append there is a page to mark as the
  // last.
  if (heldEnds_.empty()) return {};
  return takeHeldPage(endOfStreamFlag);
}

std::string Pager::takeHeldPage(std::uint8_t flags) {
  std::vector<std::string_view> packets;
  packets.reserve(heldEnds_.size());
  const std::string_view held = heldBytes_;
  std::size_t start = 0;
  for (const std::size_t end : heldEnds_) {
    packets.push_back(held.substr(start, end - start));
    start = end;
  }
  std::string out = page(serial_, flags, granule_, sequence_, packets);
  ++sequence_;
  // Cleared only now, because `packets` points into this string until the page is built.
  heldBytes_.clear();
  heldEnds_.clear();
  heldSegments_ = 0;
  return out;
}

} // namespace velmora::OggOpus

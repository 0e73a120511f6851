/*
 * Splits a file's bytes into packets or frames, and cuts by picking whole units and writing them
 * out again. The constructor parses the bytes once and fills a list of durations parallel to the
 * units, so an index found in one is valid in the other. The units refer to `data_` by byte
 * offset, and their bytes are copied out only when a cut needs them.
 */
#include "core/audio/AudioSource.h"

#include "core/audio/AudioCutError.h"
#include "core/foundation/AsciiCase.h"

#include <numeric>

namespace velmora {

std::optional<AudioSource::Format> AudioSource::formatFromExtension(std::string_view extension) {
  const std::string lower = asciiLowercased(extension);
  if (lower == "ogg" || lower == "opus" || lower == "oga") return Format::oggOpus;
  if (lower == "mp3") return Format::mp3;
  return std::nullopt;
}

AudioSource::AudioSource(std::string data, Format format) : data_(std::move(data)) {
  if (format == Format::mp3) {
    auto frames = MP3Frames::parse(data_);
    // Durations are taken before the move below empties `frames`.
    for (const auto& frame : frames) durations_.push_back(frame.seconds);
    units_ = std::move(frames);
  } else {
    auto stream = OggOpus::parse(data_);
    for (const auto& packet : stream.packets)
      durations_.push_back(static_cast<double>(packet.samples) /
                           static_cast<double>(OggOpus::samplesPerSecond));
    units_ = std::move(stream);
  }
}

AudioSource::Format AudioSource::format() const {
  return std::holds_alternative<OggOpus::Stream>(units_) ? Format::oggOpus : Format::mp3;
}

double AudioSource::seconds() const { return std::accumulate(durations_.begin(), durations_.end(), 0.0); }

// One pass over both lists: the range index only moves forward, which is why the ranges must be
// sorted. With four units of 1 s and the range 0.5 to 2.5, the middles are 0.5, 1.5 and 2.5: units
// 0 and 1 are picked, and the third ends the loop.
std::vector<std::size_t> AudioSource::select(const std::vector<double>& durations,
                                             const std::vector<TimeRange>& ranges) {
  std::vector<std::size_t> picked;
  double start = 0;
  std::size_t range = 0;
  for (std::size_t i = 0; i < durations.size(); ++i) {
    const double middle = start + durations[i] * 0.5;
    while (range < ranges.size() && middle >= ranges[range].end) ++range;
    if (range == ranges.size()) break;
    if (middle >= ranges[range].start) picked.push_back(i);
    start += durations[i];
  }
  return picked;
}

std::string AudioSource::cut(const std::vector<TimeRange>& ranges) const {
  const std::vector<std::size_t> picks = select(durations_, ranges);
  // Beyond this check `picks.front()` below is valid.
  if (picks.empty()) throw AudioCutError::empty();
  if (const auto* stream = std::get_if<OggOpus::Stream>(&units_)) {
    std::vector<OggOpus::EncodedPacket> packets;
    packets.reserve(picks.size());
    for (const std::size_t pick : picks) {
      const OggOpus::Packet& packet = stream->packets[pick];
      OggOpus::EncodedPacket out{{}, packet.samples};
      // A packet may lie in several pieces of the file; joined in order they give its whole
      // payload.
      for (const ByteRange piece : packet.pieces) out.bytes += bytes(piece);
      packets.push_back(std::move(out));
    }
    return OggOpus::write(stream->head, stream->serial, packets);
  }
  const auto& frames = std::get<std::vector<MP3Frames::Frame>>(units_);
  std::string out;
  // A first frame that looks like an information frame would be read as one
  // and lost; a real information frame before it keeps it audio.
  const std::string first = bytes(frames[picks.front()].range);
  if (MP3Frames::isInformationFrame(first))
    out = MP3Frames::informationFrame(first, static_cast<std::uint32_t>(picks.size()));
  for (const std::size_t pick : picks) out += bytes(frames[pick].range);
  return out;
}

std::string AudioSource::bytes(ByteRange range) const {
  return data_.substr(static_cast<std::size_t>(range.start), static_cast<std::size_t>(range.size()));
}

} // namespace velmora

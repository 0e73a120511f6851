/*
 * Opens an audio file through FFmpeg, either to read its date and length or to decode it to mono
 * float blocks. Both paths build an `OpenedAudio`, which throws unless container, stream and
 * decoder are all ready. Decoding then runs packets through the decoder, mixes each frame down and
 * gathers the samples in a `BlockFeeder`, which calls the consumer. At the end of the file the
 * decoder must be drained first and the feeder flushed last, or the tail of the audio would be
 * lost.
 */
#include "core/audio/FFmpegAudioDecoder.h"

#include "core/audio/AudioDecodeError.h"
#include "core/audio/FFmpegErrorText.h"
#include "core/audio/FFmpegInput.h"
#include "core/audio/RiffLayout.h"

#include "core/audio/FFmpegLibraries.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velmora {

namespace {

// FFmpeg's free functions take the address of a pointer and set it to null. In these deleters that
// is the parameter, a local copy, which is enough because the unique_ptr is done with its own.
struct CloseInput {
  void operator()(AVFormatContext* context) const { ffmpeg().avformat_close_input(&context); }
};
struct FreeCodec {
  void operator()(AVCodecContext* context) const { ffmpeg().avcodec_free_context(&context); }
};
struct FreePacket {
  void operator()(AVPacket* packet) const { ffmpeg().av_packet_free(&packet); }
};
struct FreeFrame {
  void operator()(AVFrame* frame) const { ffmpeg().av_frame_free(&frame); }
};

[[noreturn]] void fail(const char* step, int code) {
  throw AudioDecodeError::unreadable(std::string(step) + ": " + ffmpegErrorText(code));
}

// Used twice, since the rate may be known when the file is opened or only from a decoded frame.
void refuseRateBelowAudio(const char* step, int rate) {
  if (rate < FFmpegAudioDecoder::lowestSampleRate)
    throw AudioDecodeError::unreadable(std::string(step) + ": a rate of " + std::to_string(rate) +
                                       " Hz is no audio");
}

// FFmpeg's readers allocate what a file announces (a tag, a table) before
// they read it: no single allocation may exceed this, far above what any
// real audio file or video frame needs, so a few crafted bytes cannot claim
// gigabytes. Process-wide, set once before the first file is opened.
constexpr std::size_t largestAllocation = std::size_t{128} << 20;

void boundAllocations() {
  // Threads that open files at the same time wait here until the limit is in place.
  static std::once_flag once;
  std::call_once(once, [] { ffmpeg().av_max_alloc(largestAllocation); });
}

// A file opened as audio: its container, its best audio stream and a
// decoder ready for that stream.
struct OpenedAudio {
  // Goes after the container that reads it.
  std::unique_ptr<FFmpegInput> input;
  std::unique_ptr<AVFormatContext, CloseInput> format;
  // Owned by `format`, so it must not be used after that is closed.
  AVStream* stream = nullptr;
  std::unique_ptr<AVCodecContext, FreeCodec> codec;

  explicit OpenedAudio(const std::filesystem::path& file) {
    boundAllocations();
    input = std::make_unique<FFmpegInput>(file);
    // Checked before FFmpeg parses anything, so a file cut short within a chunk is refused rather
    // than decoded in part.
    if (!RiffLayout::holdsWhatItAnnounces(input->file()))
      throw AudioDecodeError::unreadable("open: a chunk runs past the end of the file");
    // The file's name still hints at its format.
    AVFormatContext* opened = input->newFormat();
    // On failure avformat_open_input frees the context itself. `format` therefore takes it only
    // after success; owning it earlier would free it twice.
    if (const int status = ffmpeg().avformat_open_input(&opened, file.c_str(), nullptr, nullptr); status < 0)
      fail("open", status);
    format.reset(opened);
    if (const int status = ffmpeg().avformat_find_stream_info(opened, nullptr); status < 0)
      fail("open", status);
    const AVCodec* decoder = nullptr;
    // Because a decoder is asked for, only streams FFmpeg can decode are considered. A negative
    // index is an error code, for example when the file has no audio stream.
    const int index = ffmpeg().av_find_best_stream(opened, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (index < 0) fail("open", index);
    stream = opened->streams[index];
    codec.reset(ffmpeg().avcodec_alloc_context3(decoder));
    if (!codec) fail("open", AVERROR(ENOMEM));
    if (const int status = ffmpeg().avcodec_parameters_to_context(codec.get(), stream->codecpar); status < 0)
      fail("open", status);
    // Tells the decoder the unit of the packets' timestamps, which it needs to correct them when
    // it drops samples at the start.
    codec->pkt_timebase = stream->time_base;
    if (const int status = ffmpeg().avcodec_open2(codec.get(), decoder, nullptr); status < 0)
      fail("open", status);
    // A rate the container leaves to the frames is checked there.
    if (codec->sample_rate > 0) refuseRateBelowAudio("open", codec->sample_rate);
  }
};

// Prefers the audio stream's own duration to the container's, which may cover other streams too.
// Both round down: 100 ticks of 1/44100 s are 2.27 ms and give 2. A result of zero or less counts
// as unknown.
std::optional<std::uint64_t> durationMs(const OpenedAudio& audio) {
  std::int64_t milliseconds = -1;
  if (audio.stream->duration != AV_NOPTS_VALUE && audio.stream->time_base.den > 0) {
    milliseconds = ffmpeg().av_rescale_q_rnd(audio.stream->duration, audio.stream->time_base,
                                             AVRational{1, 1000}, AV_ROUND_DOWN);
  } else if (audio.format->duration != AV_NOPTS_VALUE) {
    milliseconds = ffmpeg().av_rescale_rnd(audio.format->duration, 1000, AV_TIME_BASE, AV_ROUND_DOWN);
  }
  if (milliseconds <= 0) return std::nullopt;
  return static_cast<std::uint64_t>(milliseconds);
}

// A missing or unparsable date gives none. The result is rebuilt from the parsed time's
// millisecond count alone.
std::optional<Timestamp> creationTime(const AVDictionary* metadata) {
  const AVDictionaryEntry* entry = ffmpeg().av_dict_get(metadata, "creation_time", nullptr, 0);
  if (!entry) return std::nullopt;
  const auto instant = Timestamp::fromRfc3339(entry->value);
  if (!instant) return std::nullopt;
  return Timestamp::fromMilliseconds(instant->milliseconds());
}

// Scales integer samples to the range from -1 up to just under 1. Unsigned 8-bit audio is centred
// on 128, so 0 becomes -1 and 128 becomes 0; a 16-bit 16384 becomes 0.5. Float and double samples
// are not scaled or clipped.
template <typename Sample> float toFloat(Sample value) {
  if constexpr (std::is_same_v<Sample, std::uint8_t>)
    return (static_cast<float>(value) - 128.0f) / 128.0f;
  else if constexpr (std::is_same_v<Sample, std::int16_t>)
    return static_cast<float>(value) / 32'768.0f;
  else if constexpr (std::is_same_v<Sample, std::int32_t>)
    return static_cast<float>(value / 2'147'483'648.0);
  else if constexpr (std::is_same_v<Sample, std::int64_t>)
    return static_cast<float>(static_cast<double>(value) / 9'223'372'036'854'775'808.0);
  else
    return static_cast<float>(value);
}

// Channel `channel` of the frame, whether its samples are planar or interleaved.
template <typename Sample>
float sampleAt(const AVFrame& frame, bool planar, int channels, int channel, int index) {
  // `extended_data` reaches every channel, while `data` has room for only eight plane pointers.
  if (planar) return toFloat(reinterpret_cast<const Sample*>(frame.extended_data[channel])[index]);
  // Interleaved samples share one plane: in stereo, sample 3 of channel 1 is element 3 * 2 + 1 =
  // 7.
  return toFloat(reinterpret_cast<const Sample*>(frame.extended_data[0])[index * channels + channel]);
}

// Appends the frame mixed down to mono: the first channel, plus every further
// channel, times 1 / channels.
template <typename Sample> void mixDown(const AVFrame& frame, bool planar, std::vector<float>& out) {
  const int channels = frame.ch_layout.nb_channels;
  const std::size_t start = out.size();
  out.resize(start + static_cast<std::size_t>(frame.nb_samples));
  // Taken after the resize, which may move the buffer.
  float* mono = out.data() + start;
  for (int i = 0; i < frame.nb_samples; ++i) mono[i] = sampleAt<Sample>(frame, planar, channels, 0, i);
  if (channels < 2) return;
  for (int channel = 1; channel < channels; ++channel)
    for (int i = 0; i < frame.nb_samples; ++i)
      mono[i] += sampleAt<Sample>(frame, planar, channels, channel, i);
  const float scale = 1.0f / static_cast<float>(channels);
  for (int i = 0; i < frame.nb_samples; ++i) mono[i] *= scale;
}

void appendMono(const AVFrame& frame, std::vector<float>& out) {
  const auto format = static_cast<AVSampleFormat>(frame.format);
  const bool planar = ffmpeg().av_sample_fmt_is_planar(format) != 0;
  // The packed equivalent folds planar and interleaved variants into one case per sample type;
  // `planar` keeps the difference.
  switch (ffmpeg().av_get_packed_sample_fmt(format)) {
  case AV_SAMPLE_FMT_U8:
    return mixDown<std::uint8_t>(frame, planar, out);
  case AV_SAMPLE_FMT_S16:
    return mixDown<std::int16_t>(frame, planar, out);
  case AV_SAMPLE_FMT_S32:
    return mixDown<std::int32_t>(frame, planar, out);
  case AV_SAMPLE_FMT_S64:
    return mixDown<std::int64_t>(frame, planar, out);
  case AV_SAMPLE_FMT_FLT:
    return mixDown<float>(frame, planar, out);
  case AV_SAMPLE_FMT_DBL:
    return mixDown<double>(frame, planar, out);
  default:
    throw AudioDecodeError::unreadable("unknown sample format");
  }
}

// Gathers decoded frames into blocks of one rate and hands each full block on.
class BlockFeeder {
public:
  // Holds the consumer by reference, so it must outlive the feeder.
  explicit BlockFeeder(const AudioDecoder::Consumer& consumer) : consumer_(consumer) {
    block_.reserve(FFmpegAudioDecoder::blockFrames);
  }

  void add(const AVFrame& frame) {
    if (frame.nb_samples <= 0 || frame.sample_rate <= 0 || frame.ch_layout.nb_channels <= 0) return;
    refuseRateBelowAudio("read", frame.sample_rate);
    if (frame.sample_rate != rate_) {
      // Samples still waiting belong to the old rate and must go out before `rate_` changes, so
      // that no block mixes two rates. For the first frame the block is empty and nothing is sent.
      flush();
      rate_ = frame.sample_rate;
    }
    mono_.clear();
    appendMono(frame, mono_);
    std::span<const float> samples = mono_;
    // A frame may fill several blocks or only part of one. With room for 300 and 1000 samples to
    // add, 300 complete the block, it is handed on, and the other 700 start the next.
    while (!samples.empty()) {
      const std::size_t room = FFmpegAudioDecoder::blockFrames - block_.size();
      const std::size_t taken = std::min(room, samples.size());
      block_.insert(block_.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(taken));
      samples = samples.subspan(taken);
      if (block_.size() == FFmpegAudioDecoder::blockFrames) flush();
    }
  }

  void flush() {
    if (block_.empty()) return;
    // The span points into `block_`, which is cleared and reused afterwards, so a consumer that
    // keeps samples must copy them.
    consumer_(block_, static_cast<double>(rate_));
    block_.clear();
  }

private:
  const AudioDecoder::Consumer& consumer_;
  std::vector<float> block_;
  std::vector<float> mono_;
  int rate_ = 0;
};

// Hands every frame the decoder has ready to the feeder.
void receiveFrames(AVCodecContext& codec, AVFrame& frame, BlockFeeder& feeder) {
  for (;;) {
    const int status = ffmpeg().avcodec_receive_frame(&codec, &frame);
    // EAGAIN means the decoder wants another packet, EOF that it has been drained; neither is a
    // failure.
    if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return;
    if (status == AVERROR_INVALIDDATA) continue; // a damaged frame is skipped, as players do
    if (status < 0) fail("read", status);
    feeder.add(frame);
    ffmpeg().av_frame_unref(&frame);
  }
}

// A null packet tells the decoder that no more input follows. Damaged data is let pass, so one bad
// packet does not end the decoding.
void sendPacket(AVCodecContext& codec, const AVPacket* packet) {
  const int status = ffmpeg().avcodec_send_packet(&codec, packet);
  if (status < 0 && status != AVERROR_INVALIDDATA) fail("read", status);
}

} // namespace

std::optional<AudioFileInfo> FFmpegAudioDecoder::probe(const std::filesystem::path& file) {
  try {
    const OpenedAudio audio(file);
    // The container's date wins; the stream's is only a fallback.
    auto createdAt = creationTime(audio.format->metadata);
    if (!createdAt) createdAt = creationTime(audio.stream->metadata);
    return AudioFileInfo{createdAt, durationMs(audio)};
  } catch (const AudioDecodeError&) {
    return std::nullopt;
  }
}

void FFmpegAudioDecoder::decode(const std::filesystem::path& file, const Consumer& consumer) {
  OpenedAudio audio(file);
  const std::unique_ptr<AVPacket, FreePacket> packet(ffmpeg().av_packet_alloc());
  const std::unique_ptr<AVFrame, FreeFrame> frame(ffmpeg().av_frame_alloc());
  if (!packet || !frame) throw AudioDecodeError::unreadable("no PCM buffer");
  BlockFeeder feeder(consumer);
  for (;;) {
    // Blocks handed over before a read fails stay with the consumer, so an exception can follow
    // partial output.
    const int status = ffmpeg().av_read_frame(audio.format.get(), packet.get());
    if (status == AVERROR_EOF) break;
    if (status < 0) fail("read", status);
    // Packets of other streams, such as cover art, are dropped.
    if (packet->stream_index == audio.stream->index) {
      sendPacket(*audio.codec, packet.get());
      receiveFrames(*audio.codec, *frame, feeder);
    }
    ffmpeg().av_packet_unref(packet.get());
  }
  // Decoders may hold frames back; this makes them give up the rest.
  sendPacket(*audio.codec, nullptr);
  receiveFrames(*audio.codec, *frame, feeder);
  // The last block is usually not full, so nothing else would send it.
  feeder.flush();
}

} // namespace velmora

/*
 * Encodes pictures and sound and muxes both into one fragmented movie. The constructor opens the
 * encoders before the file, since the header needs the parameters of both tracks. Audio collects
 * in pending_ until a full encoder frame is there, while pictures go straight to their encoder;
 * both then pass through encode(), which shares one packet between the tracks. close() must come
 * last, because it drains the encoders and writes the trailer.
 */
#include "app/capture/MovieFile.h"

#include "app/capture/CaptureError.h"
#include "core/record/VideoFormat.h"

#include "core/audio/FFmpegLibraries.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace velmora {

namespace {

// The usual clock of video tracks: fine enough for any frame rate, coarse
// enough that a track's sample durations fit the file's 32 bits.
constexpr int videoTicksPerSecond = 90'000;
constexpr AVRational videoTimeBase{1, videoTicksPerSecond};

void check(int status, const char* call) {
  if (status < 0) throw CaptureError::status(call, status);
}

// Every null is reported as ENOMEM, even an encoder that was not found, so the call's name tells
// what went wrong.
template <typename T> T* made(T* object, const char* call) {
  if (object == nullptr) throw CaptureError::status(call, AVERROR(ENOMEM));
  return object;
}

} // namespace

MovieFile::MovieFile(const std::filesystem::path& url, VideoFrameSize size) {
  try {
    // Naming the format makes the muxer independent of the file's extension.
    check(ffmpeg().avformat_alloc_output_context2(&format_, nullptr, "mov", url.c_str()),
          "avformat_alloc_output_context2");
    packet_ = made(ffmpeg().av_packet_alloc(), "av_packet_alloc");
    openVideo(size);
    openAudio();
    openFile(url);
  } catch (...) {
    // The destructor does not run for a constructor that throws, so what was made so far is freed
    // here.
    release();
    throw;
  }
}

MovieFile::~MovieFile() { release(); }

// Works on a half-built object too: the FFmpeg free calls accept null. The file is closed before
// the format context, which holds its handle.
void MovieFile::release() {
  ffmpeg().avcodec_free_context(&video_.codec);
  ffmpeg().avcodec_free_context(&audio_.codec);
  ffmpeg().av_packet_free(&packet_);
  if (format_ != nullptr) {
    ffmpeg().avio_closep(&format_->pb);
    ffmpeg().avformat_free_context(format_);
    format_ = nullptr;
  }
}

void MovieFile::openVideo(VideoFrameSize size) {
  const AVCodec* codec =
      made(ffmpeg().avcodec_find_encoder_by_name("libx265"), "avcodec_find_encoder_by_name");
  video_.codec = made(ffmpeg().avcodec_alloc_context3(codec), "avcodec_alloc_context3");
  AVCodecContext& context = *video_.codec;
  context.width = size.width;
  context.height = size.height;
  context.pix_fmt = AV_PIX_FMT_YUV420P;
  context.color_range = AVCOL_RANGE_MPEG;
  context.time_base = videoTimeBase;
  context.framerate = {VideoFormat::framesPerSecond, 1};
  context.bit_rate = VideoFormat::bitRate;
  // A key frame at least every fragment, so each fragment decodes alone.
  context.gop_size = VideoFormat::framesPerSecond * VideoFormat::fragmentSeconds;
  // Without B-frames packets leave the encoder in display order.
  context.max_b_frames = 0;
  // Puts the codec's setup data into the context rather than the packets, where the header can
  // take it from. It has to be set before the encoder is opened.
  context.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  ffmpeg().av_opt_set(context.priv_data, "preset", "superfast", 0);
  ffmpeg().av_opt_set(context.priv_data, "x265-params", "log-level=error:bframes=0", 0);
  check(ffmpeg().avcodec_open2(&context, codec, nullptr), "avcodec_open2 (video)");
  video_.stream = made(ffmpeg().avformat_new_stream(format_, nullptr), "avformat_new_stream");
  check(ffmpeg().avcodec_parameters_from_context(video_.stream->codecpar, &context),
        "avcodec_parameters_from_context");
  // The tag QuickTime players expect of HEVC.
  video_.stream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
  // Only a wish: the muxer may choose another time base when it writes the header.
  video_.stream->time_base = videoTimeBase;
}

void MovieFile::openAudio() {
  const AVCodec* codec = made(ffmpeg().avcodec_find_encoder(AV_CODEC_ID_AAC), "avcodec_find_encoder");
  audio_.codec = made(ffmpeg().avcodec_alloc_context3(codec), "avcodec_alloc_context3");
  AVCodecContext& context = *audio_.codec;
  // Planar float with a single channel is one plain array, so samples can be copied in unchanged.
  context.sample_fmt = AV_SAMPLE_FMT_FLTP;
  context.sample_rate = sampleRate;
  ffmpeg().av_channel_layout_default(&context.ch_layout, 1);
  context.bit_rate = VideoFormat::audioBitRate;
  // One tick per sample makes a frame's timestamp equal to its sample position.
  context.time_base = {1, sampleRate};
  context.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  check(ffmpeg().avcodec_open2(&context, codec, nullptr), "avcodec_open2 (audio)");
  audio_.stream = made(ffmpeg().avformat_new_stream(format_, nullptr), "avformat_new_stream");
  check(ffmpeg().avcodec_parameters_from_context(audio_.stream->codecpar, &context),
        "avcodec_parameters_from_context");
  audio_.stream->time_base = context.time_base;
}

void MovieFile::openFile(const std::filesystem::path& url) {
  check(ffmpeg().avio_open(&format_->pb, url.c_str(), AVIO_FLAG_WRITE), "avio_open");
  // Every packet reaches the file as soon as the muxer lets it go.
  format_->flags |= AVFMT_FLAG_FLUSH_PACKETS;
  // In microseconds: when one track delivers nothing, the other's packets are held back for about
  // one fragment at most.
  format_->max_interleave_delta = static_cast<std::int64_t>(VideoFormat::fragmentSeconds) * AV_TIME_BASE;
  AVDictionary* options = nullptr;
  ffmpeg().av_dict_set(&options, "movflags", "empty_moov+default_base_moof+frag_keyframe", 0);
  ffmpeg().av_dict_set_int(&options, "frag_duration",
                           static_cast<std::int64_t>(VideoFormat::fragmentSeconds) * AV_TIME_BASE, 0);
  // The call leaves unused options in the dictionary, so it is freed before check() can throw.
  const int status = ffmpeg().avformat_write_header(format_, &options);
  ffmpeg().av_dict_free(&options);
  check(status, "avformat_write_header");
}

void MovieFile::writeAudio(std::span<const float> samples, std::int64_t position) {
  // The first block sets where the track begins; a position above 0 is not filled with silence.
  if (!audioStarted_) {
    pendingStart_ = position;
    audioStarted_ = true;
  }
  // The position right after the last sample taken in. With 500 samples pending from 0 and a block
  // at 2000, the 500 are padded to an AAC frame of 1024 and encoded, and pendingStart_ then jumps
  // from 1024 to 2000. The rest of the gap is only a jump in the timestamps.
  auto next = pendingStart_ + static_cast<std::int64_t>(pending_.size());
  if (position > next && !pending_.empty()) {
    padAudio();
    next = pendingStart_;
  }
  if (position > next) pendingStart_ = next = position;
  // `next` is no longer below `position` here, so the difference is not negative. A block of 480
  // at 900 with next = 1000 loses its first 100 samples; one that lies wholly before `next` adds
  // nothing.
  const auto skipped = static_cast<std::size_t>(std::min<std::int64_t>(next - position, samples.size()));
  pending_.insert(pending_.end(), samples.begin() + static_cast<std::ptrdiff_t>(skipped), samples.end());
  const auto frameSize = static_cast<std::size_t>(audio_.codec->frame_size);
  while (pending_.size() >= frameSize) encodeAudioFrame(frameSize);
}

void MovieFile::padAudio() {
  // Fewer samples than a full frame are pending between calls, so this only lengthens the buffer.
  pending_.resize(static_cast<std::size_t>(audio_.codec->frame_size), 0.0F);
  encodeAudioFrame(pending_.size());
}

void MovieFile::encodeAudioFrame(std::size_t count) {
  std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(made(ffmpeg().av_frame_alloc(), "av_frame_alloc"),
                                                     [](AVFrame* owned) { ffmpeg().av_frame_free(&owned); });
  frame->format = AV_SAMPLE_FMT_FLTP;
  frame->sample_rate = sampleRate;
  frame->nb_samples = static_cast<int>(count);
  check(ffmpeg().av_channel_layout_copy(&frame->ch_layout, &audio_.codec->ch_layout),
        "av_channel_layout_copy");
  check(ffmpeg().av_frame_get_buffer(frame.get(), 0), "av_frame_get_buffer");
  std::memcpy(frame->data[0], pending_.data(), count * sizeof(float));
  frame->pts = pendingStart_;
  encode(audio_, frame.get());
  // Removed only after encoding succeeded; start and buffer move together so that pendingStart_
  // still names the first pending sample.
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
  pendingStart_ += static_cast<std::int64_t>(count);
}

void MovieFile::writeVideo(const AVFrame& picture, std::uint64_t mediaNanos) {
  if (picture.width != video_.codec->width || picture.height != video_.codec->height ||
      picture.format != video_.codec->pix_fmt)
    throw CaptureError::status("writeVideo (picture format)", AVERROR(EINVAL));
  // The clone shares the pixels but has its own timestamp, so the caller's const picture stays
  // untouched.
  std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(
      made(ffmpeg().av_frame_clone(&picture), "av_frame_clone"),
      [](AVFrame* owned) { ffmpeg().av_frame_free(&owned); });
  // Distinct media times may meet in one tick; the track needs rising times.
  const auto ticks =
      ffmpeg().av_rescale(static_cast<std::int64_t>(mediaNanos), videoTicksPerSecond, 1'000'000'000);
  // A tick is about 11,111 ns: 100,000 ns and 103,000 ns both round to tick 9, and the second
  // becomes 10. Starting from -1 lets the first picture have tick 0.
  frame->pts = std::max(ticks, lastVideoPts_ + 1);
  lastVideoPts_ = frame->pts;
  encode(video_, frame.get());
}

// Sends one frame and writes every packet that is ready. A null frame starts the draining, after
// which the encoder takes no more frames.
void MovieFile::encode(Track& track, const AVFrame* frame) {
  check(ffmpeg().avcodec_send_frame(track.codec, frame), "avcodec_send_frame");
  for (;;) {
    const int status = ffmpeg().avcodec_receive_packet(track.codec, packet_);
    // EAGAIN means the encoder wants more input, EOF that it is drained; neither is a failure.
    if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return;
    check(status, "avcodec_receive_packet");
    // A frame lasts until the next; the last one of a fragment gets its nominal length.
    if (packet_->duration == 0 && &track == &video_)
      packet_->duration = videoTicksPerSecond / VideoFormat::framesPerSecond;
    // Needed because the stream's time base may differ from the encoder's once the header is
    // written.
    ffmpeg().av_packet_rescale_ts(packet_, track.codec->time_base, track.stream->time_base);
    packet_->stream_index = track.stream->index;
    // The muxer takes over the packet's data and leaves the packet blank for the next round.
    check(ffmpeg().av_interleaved_write_frame(format_, packet_), "av_interleaved_write_frame");
  }
}

void MovieFile::close() {
  // Only the last audio frame may be shorter than the encoder's frame size, so the remainder goes
  // out just before draining.
  if (!pending_.empty()) encodeAudioFrame(pending_.size());
  encode(video_, nullptr);
  encode(audio_, nullptr);
  check(ffmpeg().av_write_trailer(format_), "av_write_trailer");
  // Checked because closing flushes buffered bytes; it also clears the handle, so release() does
  // not close it again.
  check(ffmpeg().avio_closep(&format_->pb), "avio_closep");
}

} // namespace velmora

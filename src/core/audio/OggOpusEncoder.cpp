/*
 * Turns blocks of samples at changing rates into 20 ms Opus packets and passes them to the file
 * writer. A block goes through `resample`, then `encode`, which cuts it into frames of 960 samples
 * and keeps the remainder in `frame_` for the next block. `finish` drains the resampler, pads with
 * silence and closes the writer. `length_` counts real audio at 48 kHz and `packets_` counts
 * written packets; the padding is worked out from both. The public operations that touch this
 * changing state hold the mutex, and the private ones rely on that.
 */
#include "core/audio/OggOpusEncoder.h"

#include "core/audio/AudioCutError.h"
#include "core/audio/AudioEncodeError.h"
#include "core/foundation/FileSystemError.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <opus.h>

#include <cerrno>
#include <string>

namespace velmora {

namespace {

// Room for the largest packet libopus makes for one 20 ms mono frame.
constexpr std::size_t packetCapacity = 4'000;

std::string opusCodeText(int code) {
  return "opus " + std::to_string(code) + " (" + opus_strerror(code) + ")";
}

std::string errnoText(const FileSystemError& failure) { return "errno " + std::to_string(failure.code()); }

// Never 0: some readers treat a zero serial as unset.
std::uint32_t randomSerial() {
  std::uint32_t serial = 0;
  while (serial == 0) {
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial) != 1)
      throw AudioEncodeError::encoder("no random serial");
  }
  return serial;
}

FileDescriptor createFile(const std::filesystem::path& path) {
  FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  // `errno` is read at once, before another call can change it.
  if (!file.isOpen()) throw AudioEncodeError::file("open: errno " + std::to_string(errno));
  return file;
}

} // namespace

void OggOpusEncoder::DestroyOpus::operator()(OpusEncoder* encoder) const { opus_encoder_destroy(encoder); }

OggOpusEncoder::OggOpusEncoder(const std::filesystem::path& creating) : packet_(packetCapacity) {
  int status = OPUS_OK;
  opus_.reset(opus_encoder_create(static_cast<opus_int32>(sampleRate), 1, OPUS_APPLICATION_AUDIO, &status));
  if (status != OPUS_OK || !opus_) throw AudioEncodeError::encoder("no Opus converter");
  opus_int32 lookahead = 0;
  if (opus_encoder_ctl(opus_.get(), OPUS_SET_BITRATE(bitRate)) != OPUS_OK ||
      opus_encoder_ctl(opus_.get(), OPUS_GET_LOOKAHEAD(&lookahead)) != OPUS_OK)
    throw AudioEncodeError::encoder("no Opus converter");
  // Must be known before the writer is made, because the identification header stores it.
  preSkip_ = lookahead;
  frame_.reserve(packetSamples);

  // The file is opened only after the encoder is ready, so a failure up to here leaves an existing
  // file untouched.
  FileDescriptor file = createFile(creating);
  try {
    writer_.emplace(std::move(file), preSkip_, randomSerial());
  } catch (const FileSystemError& failure) {
    throw AudioEncodeError::file("write: " + errnoText(failure));
  }
}

OggOpusEncoder::~OggOpusEncoder() = default;

std::int64_t OggOpusEncoder::length() const {
  const std::lock_guard lock(mutex_);
  return length_;
}

std::vector<float> OggOpusEncoder::append(std::span<const float> samples, double rate) {
  const std::lock_guard lock(mutex_);
  if (finished_) throw AudioEncodeError::encoder("finished");
  std::vector<float> samples48 = resample(samples, rate);
  encode(samples48);
  // Counted after encoding, so a block whose encoding throws does not add to the length.
  length_ += static_cast<std::int64_t>(samples48.size());
  return samples48;
}

std::vector<float> OggOpusEncoder::finish() {
  const std::lock_guard lock(mutex_);
  if (finished_) return {};
  // Set before the work begins, so a `finish` that throws is not run again and later appends are
  // refused.
  finished_ = true;
  struct CloseAtExit {
    std::optional<OggOpusWriter>& writer;
    // Runs on return and on exceptions alike, which destroys the writer whichever step fails.
    ~CloseAtExit() { writer.reset(); }
  } closeAtExit{writer_};

  std::vector<float> tail;
  if (resampler_) resampler_->drain(tail);
  resampler_.reset();
  encode(tail);
  length_ += static_cast<std::int64_t>(tail.size());
  // Comes after the tail is counted, since the padding depends on the full length. The silence
  // goes through `encode` alone and never enters `length_`.
  padFinalPacket();
  try {
    writer_->finish(length_);
  } catch (const FileSystemError& failure) {
    throw AudioEncodeError::file("finish: " + errnoText(failure));
  }
  return tail;
}

std::vector<float> OggOpusEncoder::resample(std::span<const float> samples, double rate) {
  std::vector<float> out;
  if (resampler_ && resampler_->inputRate() == rate) {
    resampler_->convert(samples, out);
    return out;
  }
  // The new rate's resampler is made before the old one is drained, so a
  // rate it cannot take loses nothing the old one held.
  auto next = rate == sampleRate ? nullptr : std::make_unique<MonoResampler>(rate, sampleRate);
  if (resampler_) resampler_->drain(out);
  resampler_ = std::move(next);
  if (resampler_) {
    resampler_->convert(samples, out);
  } else {
    out.insert(out.end(), samples.begin(), samples.end());
  }
  return out;
}

// On normal return `frame_` holds fewer than 960 samples. With 500 held and 1,000 arriving, 460
// complete the held frame, and the other 540 are kept for later.
void OggOpusEncoder::encode(std::span<const float> samples) {
  const auto frameSize = static_cast<std::size_t>(packetSamples);
  if (!frame_.empty()) {
    const std::size_t taken = std::min(samples.size(), frameSize - frame_.size());
    frame_.insert(frame_.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(taken));
    samples = samples.subspan(taken);
    if (frame_.size() < frameSize) return;
    encodePacket(frame_.data());
    frame_.clear();
  }
  // Whole frames are encoded straight from the input, without a copy into `frame_`.
  for (; samples.size() >= frameSize; samples = samples.subspan(frameSize)) encodePacket(samples.data());
  frame_.assign(samples.begin(), samples.end());
}

void OggOpusEncoder::encodePacket(const float* frame) {
  const opus_int32 size = opus_encode_float(opus_.get(), frame, static_cast<int>(packetSamples),
                                            packet_.data(), static_cast<opus_int32>(packet_.size()));
  if (size < 0) throw AudioEncodeError::encoder("encode: " + opusCodeText(size));
  const std::string_view packet(reinterpret_cast<const char*>(packet_.data()),
                                static_cast<std::size_t>(size));
  try {
    writer_->append(packet, packetSamples);
    // Counted only once the writer has taken the packet, because `padFinalPacket` treats this
    // number as audio already covered.
    ++packets_;
  } catch (const AudioCutError& failure) {
    throw AudioEncodeError::encoder(failure.description());
  } catch (const FileSystemError& failure) {
    throw AudioEncodeError::file("write: " + errnoText(failure));
  }
}

// The encoder gives out its input a pre-skip late, so the end of the audio
// only leaves it when that much more has gone in: silence fills the packets
// up to the end plus the pre-skip, and the last page's granule cuts it off.
void OggOpusEncoder::padFinalPacket() {
  // Without audio there is nothing to push out, so no packet of pure silence is made.
  if (length_ == 0) return;
  const auto held = static_cast<std::int64_t>(frame_.size());
  std::int64_t silence = held > 0 ? packetSamples - held : 0;
  const std::int64_t covered = packets_ * packetSamples + held + silence;
  const std::int64_t needed = length_ + preSkip_;
  // Rounds the shortfall up to whole packets. With length 1,900 and pre-skip 312, one packet is
  // written, 940 samples are held and 20 complete the frame, covering 1,920. The need is 2,212, so
  // 292 are missing and 960 more are added.
  if (covered < needed) silence += (needed - covered + packetSamples - 1) / packetSamples * packetSamples;
  // Held samples plus silence make whole frames, so `encode` leaves nothing behind in `frame_`.
  encode(std::vector<float>(static_cast<std::size_t>(silence), 0.0f));
}

} // namespace velmora

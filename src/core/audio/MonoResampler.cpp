/*
 * Runs mono float samples through one libswresample context and appends what comes out to the
 * caller's vector. Construction fixes both rates. After that `convert` feeds the input in small
 * blocks and `drain` makes empty calls until nothing more comes. Both go through `convertInto`,
 * which grows the vector, lets the library write straight into it and trims the excess. The
 * context carries history from call to call, so blocks must arrive in order and `drain` comes
 * last.
 */
#include "core/audio/MonoResampler.h"

#include "core/audio/AudioEncodeError.h"
#include "core/audio/FFmpegErrorText.h"

#include "core/audio/FFmpegLibraries.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace velmora {

namespace {

// libswresample takes whole rates; a fractional rate is rounded.
int wholeRate(double rate) {
  // Tested before the cast, since the result must fit an int; 44,100.4 passes and becomes 44,100.
  if (!std::isfinite(rate) || rate < 1 || rate > std::numeric_limits<int>::max())
    throw AudioEncodeError::encoder("no resampler");
  return static_cast<int>(std::lround(rate));
}

} // namespace

void MonoResampler::FreeContext::operator()(SwrContext* context) const { ffmpeg().swr_free(&context); }

MonoResampler::MonoResampler(double inputRate, double outputRate)
    : inputRate_(inputRate), ratio_(outputRate / inputRate) {
  AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO; // not const: FFmpeg 5.1 takes it as mutable
  SwrContext* context = nullptr;
  const int made = ffmpeg().swr_alloc_set_opts2(&context, &mono, AV_SAMPLE_FMT_FLT, wholeRate(outputRate),
                                                &mono, AV_SAMPLE_FMT_FLT, wholeRate(inputRate), 0, nullptr);
  // Owned before the results are tested, so the context is freed when `swr_init` fails and the
  // constructor throws.
  context_.reset(context);
  if (made < 0 || ffmpeg().swr_init(context) < 0) throw AudioEncodeError::encoder("no resampler");
}

MonoResampler::~MonoResampler() = default;

void MonoResampler::convert(std::span<const float> samples, std::vector<float>& out) {
  // libswresample allocates and clears its work buffers to the size of each
  // call; small calls keep them small and reused.
  constexpr std::size_t callFrames = 4'096;
  out.reserve(out.size() + static_cast<std::size_t>(static_cast<double>(samples.size()) * ratio_) +
              callFrames);
  while (!samples.empty()) {
    const std::size_t count = std::min(samples.size(), callFrames);
    convertInto(out, samples.data(), static_cast<int>(count));
    samples = samples.subspan(count);
  }
}

void MonoResampler::drain(std::vector<float>& out) {
  std::size_t before = 0;
  do {
    // The loop ends at the first call that adds nothing.
    before = out.size();
    convertInto(out, nullptr, 0);
  } while (out.size() > before);
}

void MonoResampler::convertInto(std::vector<float>& out, const float* samples, int count) {
  const int expected = ffmpeg().swr_get_out_samples(context_.get(), count);
  if (expected < 0) throw AudioEncodeError::encoder("resample: " + ffmpegErrorText(expected));
  // The spare room keeps the output buffer non-empty even when the estimate is 0.
  const int capacity = expected + 1024;
  const std::size_t start = out.size();
  out.resize(start + static_cast<std::size_t>(capacity));
  // Taken after the resize, which may move the vector's storage.
  auto* output = reinterpret_cast<std::uint8_t*>(out.data() + start);
  const auto* input = reinterpret_cast<const std::uint8_t*>(samples);
  const int converted =
      ffmpeg().swr_convert(context_.get(), &output, capacity, samples ? &input : nullptr, count);
  if (converted < 0) {
    // A failed call leaves `out` at the length it had before.
    out.resize(start);
    throw AudioEncodeError::encoder("resample: " + ffmpegErrorText(converted));
  }
  out.resize(start + static_cast<std::size_t>(converted));
}

} // namespace velmora

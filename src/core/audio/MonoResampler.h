#pragma once

#include <memory>
#include <span>
#include <vector>

struct SwrContext;

namespace velmora {

// Converts mono float samples from one rate to another (libswresample). It
// keeps a few samples of history between calls; `drain` hands them out at
// the end.
class MonoResampler {
public:
  // Throws AudioEncodeError ("no resampler") for a rate it cannot convert.
  MonoResampler(double inputRate, double outputRate);
  ~MonoResampler();
  MonoResampler(const MonoResampler&) = delete;
  MonoResampler& operator=(const MonoResampler&) = delete;

  double inputRate() const { return inputRate_; }

  // Appends to `out` the output for these samples, as far as the resampler
  // can give it yet. Throws AudioEncodeError ("resample: ...").
  void convert(std::span<const float> samples, std::vector<float>& out);
  // Appends to `out` everything still held; the resampler is spent afterwards.
  void drain(std::vector<float>& out);

private:
  void convertInto(std::vector<float>& out, const float* samples, int count);

  struct FreeContext {
    void operator()(SwrContext* context) const;
  };
  double inputRate_;
  double ratio_;
  std::unique_ptr<SwrContext, FreeContext> context_;
};

} // namespace velmora

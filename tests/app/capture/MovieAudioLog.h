/*
 * Records the calls an audio pipeline makes to its movie, so that tests can compare sizes,
 * positions and stretch starts.
 */
#pragma once

#include "app/capture/MovieAudio.h"

#include <cstddef>
#include <mutex>
#include <vector>

namespace velmora::test {

// Stands in for the movie: notes what it is handed, from any thread.
class MovieAudioLog final : public MovieAudio {
public:
  struct Block {
    std::size_t samples = 0;
    std::int64_t position = 0;
    std::optional<std::uint64_t> stretchBegins;
    bool operator==(const Block&) const = default;
  };

  void appendAudio(std::span<const float> samples, std::int64_t position,
                   std::optional<std::uint64_t> stretchBegins) override {
    std::lock_guard lock(mutex_);
    // Keeps the number of samples and not the span, which need not stay valid after the call.
    blocks.push_back({samples.size(), position, stretchBegins});
  }
  void pause() override {
    std::lock_guard lock(mutex_);
    ++pauses;
  }
  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return blocks.size();
  }

  // Read directly once the feeding has ended; count() takes the lock and suits a check during it.
  std::vector<Block> blocks;
  int pauses = 0;

private:
  mutable std::mutex mutex_;
};

} // namespace velmora::test

#pragma once

#include "core/record/CapturedAudio.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace velmora {

// The hand-over of captured audio from the sound server's thread to the
// recorder: unbounded, so the server's thread never waits and no chunk is
// dropped. One reader takes the chunks in order until the queue is closed
// and empty; a queue closed because its source was lost says so.
class ChunkQueue {
public:
  // Ignored once closed.
  void push(CapturedAudio chunk) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      chunks_.push_back(std::move(chunk));
    }
    changed_.notify_one();
  }

  // The reader gets what is queued, then nothing.
  void close() { closeFor(false); }
  // The same, because nothing more can come: the source is gone. A queue
  // already closed stays as it was closed.
  void lose() { closeFor(true); }
  // Whether the queue was closed by lose().
  bool lost() const {
    std::lock_guard lock(mutex_);
    return lost_;
  }

  // Waits for the next chunk; absent once the queue is closed and drained.
  std::optional<CapturedAudio> pop() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !chunks_.empty() || closed_; });
    if (chunks_.empty()) return std::nullopt;
    auto chunk = std::move(chunks_.front());
    chunks_.pop_front();
    return chunk;
  }

private:
  void closeFor(bool lost) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      closed_ = true;
      lost_ = lost;
    }
    changed_.notify_all();
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<CapturedAudio> chunks_;
  bool closed_ = false;
  bool lost_ = false;
};

} // namespace velmora

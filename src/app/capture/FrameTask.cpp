#include "app/capture/FrameTask.h"

#include "app/capture/MovieWriter.h"

#include <limits>

namespace velmora {

FrameTask::FrameTask(MovieWriter& movie)
    : frames_(std::numeric_limits<std::size_t>::max()),
      subscription_(frames_.subscribe([&movie](const Frame& frame) { movie.appendVideo(frame); })) {}

FrameTask::~FrameTask() {
  frames_.finish();
  subscription_ = {};
}

} // namespace velmora

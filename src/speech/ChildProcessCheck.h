#pragma once

#include <functional>

namespace velmora {

// Runs `work` in a forked child process and tells whether it returned true.
// ONNX Runtime ends the whole process on a model file it cannot parse (an
// uncaught exception), and sherpa-onnx exits on some malformed models; tried
// in a child first, such a file ends only the child.
bool succeedsInChildProcess(const std::function<bool()>& work);

} // namespace velmora

#pragma once

#include <functional>

namespace velmora {

// Runs `work` in a forked child process and tells whether it returned true.
// ONNX Runtime ends the whole process on a model file it cannot parse (an
// uncaught exception), sherpa-onnx exits on some malformed models, and
// whisper.cpp aborts on some and keeps the memory of others; tried in a child
// first, such a file costs only the child.
bool succeedsInChildProcess(const std::function<bool()>& work);

// The library object `create` makes, once a child process has made one
// (and released it with `destroy`); null when either cannot make it.
template <typename Create, typename Destroy>
auto createTriedInChildProcess(Create create, Destroy destroy) -> decltype(create()) {
  const bool created = succeedsInChildProcess([&] {
    auto* object = create();
    if (object) destroy(object);
    return object != nullptr;
  });
  return created ? create() : nullptr;
}

} // namespace velmora

#pragma once

#include <filesystem>
#include <functional>
#include <vector>

namespace velmora {

// Runs `work` in a forked child process and tells whether it returned true.
// ONNX Runtime ends the whole process on a model file it cannot parse (an
// uncaught exception) and sherpa-onnx exits on some malformed models; tried
// in a child first, such a file costs only the child. OpenMP parallel
// regions in the child run on its one thread.
bool succeedsInChildProcess(const std::function<bool()>& work);

// Whether these model files, as they are now (size and modification time),
// were made into an object in a child process before; and remembering that
// they were. Models of several gigabytes are then tried once per process,
// not once per recording.
bool triedBefore(const std::vector<std::filesystem::path>& files);
void rememberTried(const std::vector<std::filesystem::path>& files);

// The library object `create` makes from the model `files`, once a child
// process has made one (and released it with `destroy`); null when either
// cannot make it.
template <typename Create, typename Destroy>
auto createTriedInChildProcess(const std::vector<std::filesystem::path>& files, Create create,
                               Destroy destroy) -> decltype(create()) {
  if (!triedBefore(files)) {
    const bool created = succeedsInChildProcess([&] {
      auto* object = create();
      if (object) destroy(object);
      return object != nullptr;
    });
    if (!created) return nullptr;
    rememberTried(files);
  }
  return create();
}

} // namespace velmora

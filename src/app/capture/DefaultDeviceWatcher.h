#pragma once

#include "app/capture/SoundServer.h"

#include <functional>
#include <memory>

namespace velmora {

// Tells when the sound server's default source or default sink changes, so
// that a running recording can follow the user's choice of device.
class DefaultDeviceWatcher {
public:
  // Runs on the sound server's thread, once per change the server
  // announces; it must only hand the news on.
  using Changed = std::function<void()>;

  // Never fails: without a sound server nothing is watched.
  explicit DefaultDeviceWatcher(Changed changed);
  // Stops watching.
  ~DefaultDeviceWatcher();
  DefaultDeviceWatcher(const DefaultDeviceWatcher&) = delete;
  DefaultDeviceWatcher& operator=(const DefaultDeviceWatcher&) = delete;

  // Stops watching; `changed` is not called afterwards. A second call does nothing.
  void stop();

private:
  struct Watch;
  std::unique_ptr<Watch> watch_;
};

} // namespace velmora

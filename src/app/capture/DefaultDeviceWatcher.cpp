/*
 * Reports when the sound server's default source or sink becomes another one. A server event
 * carries no details, so each one starts a query for the current defaults, and its answer is
 * compared with the names last seen. That state lives in one heap object whose address the
 * callbacks receive, so the callback is removed before the object goes.
 */
#include "app/capture/DefaultDeviceWatcher.h"

#include "app/capture/PulseLibrary.h"
#include "app/capture/SoundServerError.h"
#include "core/foundation/Log.h"
#include "core/record/CaptureDevice.h"

namespace velmora {

struct DefaultDeviceWatcher::Watch {
  SoundServer server{std::string(CaptureDevice::name)};
  Changed changed;
  SoundServer::Defaults defaults;

  // The server announces a change of itself for more than its defaults;
  // only a change of either default is news.
  static void compare(pa_context*, const pa_server_info* info, void* self) {
    // No info means that the query failed; the names last seen stay.
    if (!info) return;
    auto& watch = *static_cast<Watch*>(self);
    SoundServer::Defaults now{info->default_source_name ? info->default_source_name : "",
                              info->default_sink_name ? info->default_sink_name : ""};
    if (now == watch.defaults) return;
    // Stored before the call, so that the same names in a later answer are not reported again.
    watch.defaults = std::move(now);
    watch.changed();
  }

  static void event(pa_context* context, pa_subscription_event_type_t type, std::uint32_t, void* self) {
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SERVER) return;
    // The query is asynchronous: unref gives up only this reference, and compare() still gets the
    // answer.
    if (auto* asking = libpulse().pa_context_get_server_info(context, compare, self))
      libpulse().pa_operation_unref(asking);
  }
};

DefaultDeviceWatcher::DefaultDeviceWatcher(Changed changed) {
  try {
    auto watch = std::make_unique<Watch>();
    watch->changed = std::move(changed);
    SoundServer::Lock lock(watch->server);
    // The baseline for compare(); without it the first server event could pass for a change.
    watch->defaults = watch->server.defaults();
    libpulse().pa_context_set_subscribe_callback(watch->server.context(), Watch::event, watch.get());
    if (auto* subscribing = libpulse().pa_context_subscribe(watch->server.context(),
                                                            PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr))
      libpulse().pa_operation_unref(subscribing);
    watch_ = std::move(watch);
  } catch (const SoundServerError& error) {
    // `watch_` stays null, so the watcher exists but reports nothing, and stop() returns at once.
    Log::record().notice("default devices not watched: {}", pub(error.description()));
  }
}

DefaultDeviceWatcher::~DefaultDeviceWatcher() { stop(); }

void DefaultDeviceWatcher::stop() {
  if (!watch_) return;
  {
    // The inner scope releases the lock before reset() destroys the server it belongs to.
    SoundServer::Lock lock(watch_->server);
    libpulse().pa_context_set_subscribe_callback(watch_->server.context(), nullptr, nullptr);
  }
  watch_.reset();
}

} // namespace velmora

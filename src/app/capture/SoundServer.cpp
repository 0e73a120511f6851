#include "app/capture/SoundServer.h"

#include "app/capture/SoundServerError.h"

#include <pulse/error.h>
#include <pulse/introspect.h>

namespace velmora {

namespace {

bool settled(pa_context_state_t state) {
  return state == PA_CONTEXT_READY || state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED;
}

struct DefaultsAnswer {
  const SoundServer* server = nullptr;
  bool answered = false;
  SoundServer::Defaults defaults;
};

void takeServerInfo(pa_context*, const pa_server_info* info, void* userdata) {
  auto& answer = *static_cast<DefaultsAnswer*>(userdata);
  if (info) {
    answer.defaults.source = info->default_source_name ? info->default_source_name : "";
    answer.defaults.sink = info->default_sink_name ? info->default_sink_name : "";
  }
  answer.answered = true;
  answer.server->signal();
}

} // namespace

SoundServer::Lock::Lock(const SoundServer& server) : loop_(server.loop()) {
  pa_threaded_mainloop_lock(loop_);
}

SoundServer::Lock::~Lock() { pa_threaded_mainloop_unlock(loop_); }

SoundServer::SoundServer(const std::string& clientName) {
  loop_ = pa_threaded_mainloop_new();
  if (!loop_) throw SoundServerError(PA_ERR_INTERNAL);
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), clientName.c_str());
  if (!context_) {
    pa_threaded_mainloop_free(loop_);
    throw SoundServerError(PA_ERR_INTERNAL);
  }
  pa_context_set_state_callback(
      context_, [](pa_context*, void* self) { static_cast<SoundServer*>(self)->signal(); }, this);

  int failure = PA_OK;
  if (pa_threaded_mainloop_start(loop_) < 0) {
    failure = PA_ERR_INTERNAL;
  } else {
    Lock lock(*this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      failure = lastError();
    } else {
      waitUntil([this] { return settled(pa_context_get_state(context_)); });
      if (pa_context_get_state(context_) != PA_CONTEXT_READY) failure = lastError();
    }
  }
  if (failure != PA_OK) {
    close();
    throw SoundServerError(failure);
  }
}

SoundServer::~SoundServer() { close(); }

void SoundServer::close() {
  if (!context_) return;
  pa_threaded_mainloop_lock(loop_);
  pa_context_set_state_callback(context_, nullptr, nullptr);
  pa_context_disconnect(context_);
  pa_threaded_mainloop_unlock(loop_);
  pa_threaded_mainloop_stop(loop_);
  pa_context_unref(context_);
  pa_threaded_mainloop_free(loop_);
  context_ = nullptr;
}

void SoundServer::waitUntil(const std::function<bool()>& done) const {
  while (!done()) pa_threaded_mainloop_wait(loop_);
}

void SoundServer::signal() const { pa_threaded_mainloop_signal(loop_, 0); }

bool SoundServer::connected() const { return pa_context_get_state(context_) == PA_CONTEXT_READY; }

int SoundServer::lastError() const { return pa_context_errno(context_); }

SoundServer::Defaults SoundServer::defaults() const {
  DefaultsAnswer answer{this, false, {}};
  pa_operation* asking = pa_context_get_server_info(context_, takeServerInfo, &answer);
  if (!asking) throw SoundServerError(lastError());
  waitUntil([&] { return answer.answered || !connected(); });
  pa_operation_unref(asking);
  if (!answer.answered) throw SoundServerError(lastError());
  return answer.defaults;
}

} // namespace velmora

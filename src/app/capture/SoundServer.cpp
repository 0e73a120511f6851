/*
 * Opens a connection to the sound server on a threaded main loop and turns its asynchronous
 * answers into blocking calls. The constructor starts the loop and waits under its lock until the
 * connection is ready or has failed. Callbacks on the loop thread record what happened and call
 * signal(), upon which waitUntil() checks its condition again. Apart from the constructor and
 * close(), which lock for themselves, callers hold a Lock while they use the connection.
 */
#include "app/capture/SoundServer.h"

#include "app/capture/PulseLibrary.h"
#include "app/capture/SoundServerError.h"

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
  // Without info both names stay empty, but the question still counts as answered, so that the
  // waiter goes on.
  if (info) {
    answer.defaults.source = info->default_source_name ? info->default_source_name : "";
    answer.defaults.sink = info->default_sink_name ? info->default_sink_name : "";
  }
  answer.answered = true;
  answer.server->signal();
}

// The client library, loaded with the first connection.
void loadClientLibrary() {
  try {
    libpulse();
  } catch (const SharedLibrary::LoadError& failure) {
    // The text comes from the loader, because the library that would describe the code is the one
    // that failed to load.
    throw SoundServerError(PA_ERR_NOTSUPPORTED, failure.description());
  }
}

} // namespace

SoundServer::Lock::Lock(const SoundServer& server) : loop_(server.loop()) {
  libpulse().pa_threaded_mainloop_lock(loop_);
}

SoundServer::Lock::~Lock() { libpulse().pa_threaded_mainloop_unlock(loop_); }

SoundServer::SoundServer(const std::string& clientName) {
  loadClientLibrary();
  loop_ = libpulse().pa_threaded_mainloop_new();
  if (!loop_) throw SoundServerError(PA_ERR_INTERNAL);
  context_ = libpulse().pa_context_new(libpulse().pa_threaded_mainloop_get_api(loop_), clientName.c_str());
  if (!context_) {
    libpulse().pa_threaded_mainloop_free(loop_);
    throw SoundServerError(PA_ERR_INTERNAL);
  }
  // Every change of state wakes the waiters. Without this, the wait for the connection below and a
  // wait in defaults() during a lost connection would not end.
  libpulse().pa_context_set_state_callback(
      context_, [](pa_context*, void* self) { static_cast<SoundServer*>(self)->signal(); }, this);

  int failure = PA_OK;
  if (libpulse().pa_threaded_mainloop_start(loop_) < 0) {
    failure = PA_ERR_INTERNAL;
  } else {
    // The lock lives only in this branch: close() below stops the loop, which must not happen
    // while this thread holds the lock.
    Lock lock(*this);
    if (libpulse().pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      failure = lastError();
    } else {
      // Failed and terminated count as settled too, so a refused connection ends the wait and is
      // told apart on the next line.
      waitUntil([this] { return settled(libpulse().pa_context_get_state(context_)); });
      if (libpulse().pa_context_get_state(context_) != PA_CONTEXT_READY) failure = lastError();
    }
  }
  if (failure != PA_OK) {
    // The destructor does not run for an object whose constructor throws, so the loop and the
    // context are released here.
    close();
    throw SoundServerError(failure);
  }
}

SoundServer::~SoundServer() { close(); }

void SoundServer::close() {
  // A null context marks a connection already closed, which makes a second call do nothing.
  if (!context_) return;
  libpulse().pa_threaded_mainloop_lock(loop_);
  // The callback goes first, so that disconnecting does not call back into an object that is being
  // torn down.
  libpulse().pa_context_set_state_callback(context_, nullptr, nullptr);
  libpulse().pa_context_disconnect(context_);
  libpulse().pa_threaded_mainloop_unlock(loop_);
  // Stopping waits for the loop thread to end. That thread needs the lock to finish, so the lock
  // is given back beforehand.
  libpulse().pa_threaded_mainloop_stop(loop_);
  libpulse().pa_context_unref(context_);
  libpulse().pa_threaded_mainloop_free(loop_);
  context_ = nullptr;
}

// The wait releases the loop's lock while it sleeps and holds it again on return. A wake-up may be
// meant for something else, hence the loop around the condition.
void SoundServer::waitUntil(const std::function<bool()>& done) const {
  while (!done()) libpulse().pa_threaded_mainloop_wait(loop_);
}

void SoundServer::signal() const { libpulse().pa_threaded_mainloop_signal(loop_, 0); }

bool SoundServer::connected() const { return libpulse().pa_context_get_state(context_) == PA_CONTEXT_READY; }

int SoundServer::lastError() const { return libpulse().pa_context_errno(context_); }

SoundServer::Defaults SoundServer::defaults() const {
  // The callback writes into this local variable, so the function stays here until the answer has
  // come or the connection is gone.
  DefaultsAnswer answer{this, false, {}};
  pa_operation* asking = libpulse().pa_context_get_server_info(context_, takeServerInfo, &answer);
  if (!asking) throw SoundServerError(lastError());
  waitUntil([&] { return answer.answered || !connected(); });
  libpulse().pa_operation_unref(asking);
  if (!answer.answered) throw SoundServerError(lastError());
  return answer.defaults;
}

} // namespace velmora

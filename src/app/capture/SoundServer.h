#pragma once

#include <pulse/context.h>
#include <pulse/thread-mainloop.h>

#include <functional>
#include <string>

namespace velmora {

// One connection to the sound server (PulseAudio, or PipeWire serving its
// protocol) with its own event loop thread. The server's callbacks run on
// that thread; the owner calls into the connection only while it holds the
// loop's lock.
class SoundServer {
public:
  // Holds the loop's lock for a scope.
  class Lock {
  public:
    explicit Lock(const SoundServer& server);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

  private:
    pa_threaded_mainloop* loop_;
  };

  // The names of the server's default source (the microphone) and default
  // sink (where the computer's sound goes); empty when it has none.
  struct Defaults {
    std::string source;
    std::string sink;

    bool operator==(const Defaults&) const = default;
  };

  // Connects to the server the environment names, or the user's own;
  // starts no server. Throws SoundServerError.
  explicit SoundServer(const std::string& clientName);
  // Disconnects and ends the loop thread.
  ~SoundServer();
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  pa_context* context() const { return context_; }
  pa_threaded_mainloop* loop() const { return loop_; }

  // With the lock held: waits until `done` holds; the server's callbacks
  // wake the waiter with signal().
  void waitUntil(const std::function<bool()>& done) const;
  // From a callback on the loop thread.
  void signal() const;
  // The connection is up; a lost one wakes every waiter.
  bool connected() const;
  // The current error of the connection.
  int lastError() const;

  // Asks the server; with the lock held. Throws SoundServerError.
  Defaults defaults() const;

private:
  void close();

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
};

} // namespace velmora

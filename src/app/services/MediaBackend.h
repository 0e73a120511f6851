#pragma once

#include <QUrl>

#include <cstdint>
#include <functional>

class QObject;

namespace velmora {

// The platform's media player, as the application's player drives it. It
// lives in a library of its own, loaded at the first play: the platform's
// media libraries and the sound server's client they bring in are a good
// part of a launch, and most launches play nothing.
class MediaBackend {
public:
  // Where the platform is with the file it was given.
  enum class Status { noMedia, loading, loaded, stalled, buffering, buffered, endOfMedia, invalid };

  // What the platform reports, on the thread that made the backend.
  struct Observer {
    std::function<void(std::int64_t milliseconds)> positionChanged;
    std::function<void(Status)> statusChanged;
    std::function<void()> failed;
  };

  // The entry point of the library: a new backend with its own audio output.
  using Factory = MediaBackend* (*)();
  static constexpr const char* factoryName = "velmora_make_media_backend";

  virtual ~MediaBackend() = default;

  // Replaces the observer.
  virtual void observe(Observer observer) = 0;

  virtual QUrl source() const = 0;
  virtual void setSource(const QUrl& url) = 0;
  virtual Status status() const = 0;
  virtual bool playing() const = 0;
  virtual void play() = 0;
  virtual void pause() = 0;
  virtual std::int64_t position() const = 0;
  virtual void setPosition(std::int64_t milliseconds) = 0;
  // The length the platform knows; 0 or less when it knows none.
  virtual std::int64_t duration() const = 0;
  virtual void setPlaybackRate(double rate) = 0;
  // A new audio output in place of the current one.
  virtual void renewAudioOutput() = 0;
  // Shows the video in a view's video output (a QML VideoOutput).
  virtual void setVideoOutput(QObject* output) = 0;
  // The platform's own player object, for a test that watches it.
  virtual QObject* platformPlayer() = 0;
};

} // namespace velmora

#pragma once

#include "app/services/MediaBackend.h"

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class AudioProbe;

// Plays one recording's audio or video file. Keeps its own copy of what the
// views show; play, pause and seek asked before the file is ready are
// remembered and applied when it is; answers about a file that was replaced
// or stopped are ignored.
class Player : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the application")
  Q_PROPERTY(QUrl url READ url NOTIFY urlChanged)
  Q_PROPERTY(double time READ time NOTIFY timeChanged)
  Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
  Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
  Q_PROPERTY(bool failed READ failed NOTIFY failedChanged)
  Q_PROPERTY(double rate READ rate WRITE setRate NOTIFY rateChanged)

public:
  // A file's exact length in seconds, none when it cannot be read. Runs on a
  // worker thread.
  using DurationProbe = std::function<std::optional<double>(const std::filesystem::path&)>;

  explicit Player(DurationProbe durationProbe, QObject* parent = nullptr);
  // The length as the core's audio probe reads it from the file itself.
  static DurationProbe durationFrom(std::shared_ptr<AudioProbe> probe);

  Q_INVOKABLE void load(const QUrl& url, double position, bool play);
  Q_INVOKABLE void play();
  Q_INVOKABLE void pause();
  Q_INVOKABLE void seek(double seconds);
  Q_INVOKABLE void stop();

  const QUrl& url() const { return url_; }
  double time() const { return time_; }
  double duration() const { return duration_; }
  bool isPlaying() const { return isPlaying_; }
  bool failed() const { return failed_; }
  double rate() const { return rate_; }
  void setRate(double rate);

  // The platform's player behind it, made at its first use; none where its
  // library cannot be loaded.
  MediaBackend* media();
  // Shows the video in a view's video output (a QML VideoOutput).
  Q_INVOKABLE void showVideoIn(QObject* output);

Q_SIGNALS:
  void urlChanged();
  void timeChanged();
  void durationChanged();
  void isPlayingChanged();
  void failedChanged();
  void rateChanged();

private:
  // What to do once the loaded file is ready.
  struct Pending {
    double position = 0;
    bool play = false;
  };

  void observe(std::int64_t generation);
  void statusChanged(MediaBackend::Status status);
  void becameReady();
  void applyWhenReady(Pending pending);
  void renewAudioOutput();
  void seekPlatform(double seconds);
  void fail();
  void probeDuration(std::int64_t generation);
  void durationProbed(std::optional<double> seconds);
  void forgetFile();

  void setUrl(const QUrl& url);
  void setTime(double time);
  void setDuration(double duration);
  void setIsPlaying(bool isPlaying);
  void setFailed(bool failed);

  DurationProbe durationProbe_;
  // The file whose status and failures are listened to.
  std::optional<std::int64_t> observed_;
  std::int64_t generation_ = 0;
  std::optional<Pending> pending_;
  bool atEnd_ = false;
  // The file became ready and waits paused for its first play, which needs
  // a new audio output.
  bool waitedPaused_ = false;

  QUrl url_;
  double time_ = 0;
  double duration_ = 0;
  bool isPlaying_ = false;
  bool failed_ = false;
  double rate_ = 1.0;
  // Made when first needed: loading the media back end takes a good part of
  // a launch, and most launches play nothing. Last, so that it goes first:
  // its reports reach the members above.
  std::unique_ptr<MediaBackend> backend_;
};

} // namespace velmora

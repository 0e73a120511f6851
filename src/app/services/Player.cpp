#include "app/services/Player.h"

#include "core/audio/AudioProbe.h"
#include "core/foundation/Installation.h"
#include "core/foundation/Log.h"
#include "core/foundation/SharedLibrary.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <cmath>
#include <utility>

namespace velmora {

namespace {

// The backend's library stays loaded for the process; a failed load is
// tried again at the next call.
std::unique_ptr<MediaBackend> makeBackend() {
  static const SharedLibrary library(Installation::privateLibrary(VELMORA_PLAYER_LIBRARY).string());
  const auto make = reinterpret_cast<MediaBackend::Factory>(library.symbol(MediaBackend::factoryName));
  return std::unique_ptr<MediaBackend>(make());
}

} // namespace

Player::DurationProbe Player::durationFrom(std::shared_ptr<AudioProbe> probe) {
  return [probe = std::move(probe)](const std::filesystem::path& file) -> std::optional<double> {
    const auto info = probe->probe(file);
    if (!info || !info->durationMs) return std::nullopt;
    return static_cast<double>(*info->durationMs) / 1000.0;
  };
}

Player::Player(DurationProbe durationProbe, QObject* parent)
    : QObject(parent), durationProbe_(std::move(durationProbe)) {}

MediaBackend* Player::media() {
  if (backend_) return backend_.get();
  try {
    backend_ = makeBackend();
  } catch (const SharedLibrary::LoadError& failure) {
    Log::app().error("the player cannot be loaded: {}", pub(failure.description()));
    return nullptr;
  }
  backend_->setPlaybackRate(rate_);
  backend_->observe({
      .positionChanged =
          [this](std::int64_t milliseconds) {
            // Until the file is ready the position shown is the one asked for.
            if (url_.isEmpty() || pending_) return;
            setTime(double(milliseconds) / 1000);
          },
      .statusChanged =
          [this](MediaBackend::Status status) {
            if (observed_ == generation_) statusChanged(status);
          },
      .failed =
          [this] {
            if (observed_ == generation_) fail();
          },
  });
  return backend_.get();
}

void Player::showVideoIn(QObject* output) {
  if (auto* backend = media()) backend->setVideoOutput(output);
}

void Player::load(const QUrl& url, double position, bool play) {
  pause();
  const std::int64_t generation = ++generation_;
  setUrl(url);
  setFailed(false);
  setDuration(0);
  setTime(position);
  pending_ = Pending{position, play};
  atEnd_ = false;
  waitedPaused_ = false;
  setIsPlaying(play);

  auto* backend = media();
  if (!backend) {
    fail();
    return;
  }
  observe(generation);
  // The same source again would be taken as no change at all.
  if (backend->source() == url) backend->setSource(QUrl());
  backend->setSource(url);
  probeDuration(generation);
  // The first report: the status may already be final.
  QMetaObject::invokeMethod(
      this,
      [this, generation] {
        if (generation == generation_) statusChanged(backend_->status());
      },
      Qt::QueuedConnection);
}

void Player::play() {
  if (url_.isEmpty() || failed_) return;
  setIsPlaying(true);
  if (pending_) {
    pending_->play = true;
    return;
  }
  // Playing again after the end starts from the beginning. A file that
  // waited at its end keeps its output: changing it there ended the play.
  if (atEnd_ || (duration_ > 0 && time_ >= duration_)) {
    waitedPaused_ = false;
    seek(0);
  }
  if (!std::exchange(waitedPaused_, false)) {
    backend_->play();
    return;
  }
  // The first play after a paused wait: see renewAudioOutput().
  renewAudioOutput();
  backend_->play();
  seekPlatform(time_);
}

void Player::pause() {
  if (pending_) pending_->play = false;
  if (backend_) backend_->pause();
  setIsPlaying(false);
}

void Player::seek(double seconds) {
  setTime(seconds);
  if (pending_) {
    pending_->position = seconds;
    return;
  }
  atEnd_ = false;
  // A file waiting for its first play seeks when it plays.
  if (!waitedPaused_) seekPlatform(seconds);
}

void Player::seekPlatform(double seconds) {
  if (!backend_) return;
  const double milliseconds = std::isfinite(seconds) ? std::max(0.0, seconds) * 1000 : 0;
  backend_->setPosition(std::llround(std::min(milliseconds, 9.0e18)));
}

void Player::stop() {
  pause();
  ++generation_;
  forgetFile();
  if (backend_) backend_->setSource(QUrl());
  setUrl(QUrl());
  setTime(0);
  setDuration(0);
  setFailed(false);
}

void Player::setRate(double rate) {
  if (rate != rate_) {
    rate_ = rate;
    Q_EMIT rateChanged();
  }
  // Heard at once while playing; otherwise from the next play(). A player
  // not made yet takes the rate when it is.
  if (backend_) backend_->setPlaybackRate(rate);
}

void Player::observe(std::int64_t generation) { observed_ = generation; }

void Player::statusChanged(MediaBackend::Status status) {
  switch (status) {
  case MediaBackend::Status::loaded:
  case MediaBackend::Status::buffering:
  case MediaBackend::Status::buffered:
    if (pending_) becameReady();
    break;
  case MediaBackend::Status::endOfMedia:
    atEnd_ = true;
    setIsPlaying(false);
    break;
  case MediaBackend::Status::invalid:
    fail();
    break;
  case MediaBackend::Status::noMedia:
  case MediaBackend::Status::loading:
  case MediaBackend::Status::stalled:
    break;
  }
}

void Player::becameReady() {
  // Only a paused player seeks; GStreamer's takes no pause while it reports
  // the file loaded, so the requests wait for the next turn of the loop.
  // They stay pending until then: a seek or pause that comes meanwhile
  // changes what is applied instead of being undone by it.
  QMetaObject::invokeMethod(
      this,
      [this, generation = generation_] {
        if (generation != generation_ || failed_ || !pending_) return;
        applyWhenReady(*std::exchange(pending_, std::nullopt));
      },
      Qt::QueuedConnection);
}

// A file that need not move is left as it was loaded: paused before its
// first play, an MP3 without a length header ended at once when played. A
// file to play from a position takes the road of a first play after a wait:
// its sink's stream, open since the load, would count the seek's wait as
// silence ahead of the first sound.
void Player::applyWhenReady(Pending pending) {
  if (pending.play) {
    waitedPaused_ = pending.position > 0;
    setTime(pending.position);
    play();
    return;
  }
  if (pending.position > 0) {
    backend_->pause();
    seek(pending.position);
  }
  waitedPaused_ = true;
}

// GStreamer's PulseAudio sink opens its stream when the file is loaded, and
// that stream's clock runs from then on while the file waits paused: the
// first sound of the first play lands as far ahead in the stream as the file
// waited, seconds of silence with the position running on. An output made
// at that play opens its stream then. Changing the output while the platform
// still settles a seek ends the file at once, so a seek asked while the file
// waited is made after the change, once the file plays. The change seeks the
// file up to the length the platform knows: one it does not know yet, an MP3
// without a length header, would end at once, and keeps its output.
void Player::renewAudioOutput() {
  if (backend_->duration() > 0) backend_->renewAudioOutput();
}

// The remembered requests go with the file: a failed file never starts.
void Player::fail() {
  pending_.reset();
  if (backend_) backend_->pause();
  setFailed(true);
  setIsPlaying(false);
}

void Player::probeDuration(std::int64_t generation) {
  std::filesystem::path path;
  if (url_.isLocalFile()) path = url_.toLocalFile().toStdString();
  QThreadPool::globalInstance()->start(
      [probe = durationProbe_, path, self = QPointer<Player>(this), generation] {
        std::optional<double> seconds;
        try {
          if (probe && !path.empty()) seconds = probe(path);
        } catch (...) {
        }
        auto* application = QCoreApplication::instance();
        if (!application) return;
        QMetaObject::invokeMethod(
            application,
            [self, generation, seconds] {
              if (self && self->generation_ == generation) self->durationProbed(seconds);
            },
            Qt::QueuedConnection);
      });
}

// A length that cannot be read means the file cannot be shown as playable:
// it fails, and a play remembered for it is dropped.
void Player::durationProbed(std::optional<double> seconds) {
  if (seconds && std::isfinite(*seconds) && *seconds >= 0)
    setDuration(*seconds);
  else
    fail();
}

void Player::forgetFile() {
  pending_.reset();
  waitedPaused_ = false;
  atEnd_ = false;
  observed_.reset();
}

void Player::setUrl(const QUrl& url) {
  if (url == url_) return;
  url_ = url;
  Q_EMIT urlChanged();
}

void Player::setTime(double time) {
  if (time == time_) return;
  time_ = time;
  Q_EMIT timeChanged();
}

void Player::setDuration(double duration) {
  if (duration == duration_) return;
  duration_ = duration;
  Q_EMIT durationChanged();
}

void Player::setIsPlaying(bool isPlaying) {
  if (isPlaying == isPlaying_) return;
  isPlaying_ = isPlaying;
  Q_EMIT isPlayingChanged();
}

void Player::setFailed(bool failed) {
  if (failed == failed_) return;
  failed_ = failed;
  Q_EMIT failedChanged();
}

} // namespace velmora

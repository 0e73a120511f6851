/*
 * Wraps a Qt media player and its audio output, and turns the player's signals into calls on one
 * registered observer. Qt's media status is translated to the backend's own both when it is
 * queried and when it is announced. The handlers look the observer up at each signal, so one
 * registered after construction is still reached, and a callback left empty is skipped.
 */
#include "player/QtMediaBackend.h"

#include <utility>

namespace velmora {

namespace {

MediaBackend::Status statusOf(QMediaPlayer::MediaStatus status) {
  switch (status) {
  case QMediaPlayer::NoMedia:
    return MediaBackend::Status::noMedia;
  case QMediaPlayer::LoadingMedia:
    return MediaBackend::Status::loading;
  case QMediaPlayer::LoadedMedia:
    return MediaBackend::Status::loaded;
  case QMediaPlayer::StalledMedia:
    return MediaBackend::Status::stalled;
  case QMediaPlayer::BufferingMedia:
    return MediaBackend::Status::buffering;
  case QMediaPlayer::BufferedMedia:
    return MediaBackend::Status::buffered;
  case QMediaPlayer::EndOfMedia:
    return MediaBackend::Status::endOfMedia;
  case QMediaPlayer::InvalidMedia:
    // Shares the return below the switch, which also covers a value outside the enumeration.
    break;
  }
  return MediaBackend::Status::invalid;
}

} // namespace

QtMediaBackend::QtMediaBackend()
    : audioOutput_(std::make_unique<QAudioOutput>()), player_(std::make_unique<QMediaPlayer>()) {
  player_->setAudioOutput(audioOutput_.get());
  // The player is the context object too, so the connection ends with it. It is destroyed before
  // the observer, which keeps the captured `this` usable in the handler.
  QObject::connect(player_.get(), &QMediaPlayer::positionChanged, player_.get(), [this](qint64 milliseconds) {
    if (observer_.positionChanged) observer_.positionChanged(milliseconds);
  });
  QObject::connect(player_.get(), &QMediaPlayer::mediaStatusChanged, player_.get(),
                   [this](QMediaPlayer::MediaStatus status) {
                     if (observer_.statusChanged) observer_.statusChanged(statusOf(status));
                   });
  QObject::connect(player_.get(), &QMediaPlayer::errorOccurred, player_.get(),
                   [this](QMediaPlayer::Error error, const QString&) {
                     if (error != QMediaPlayer::NoError && observer_.failed) observer_.failed();
                   });
}

MediaBackend::Status QtMediaBackend::status() const { return statusOf(player_->mediaStatus()); }

// An output being destroyed detaches whatever output its player has at that
// moment, not only itself: the old one goes before the new one is attached,
// or the player is left with none, silent for every later file.
void QtMediaBackend::renewAudioOutput() {
  audioOutput_.reset();
  audioOutput_ = std::make_unique<QAudioOutput>();
  player_->setAudioOutput(audioOutput_.get());
}

} // namespace velmora

// C linkage keeps the symbol name unmangled. The caller owns the returned object.
extern "C" velmora::MediaBackend* velmora_make_media_backend() { return new velmora::QtMediaBackend(); }

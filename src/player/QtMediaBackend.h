/*
 * Implements the media backend interface by forwarding nearly every call straight to a player it
 * owns, with positions and durations in milliseconds. Only the observer is state of its own;
 * everything else is read from the player at each call.
 */
#pragma once

#include "app/services/MediaBackend.h"

#include <QAudioOutput>
#include <QMediaPlayer>

#include <memory>
#include <utility>

namespace velmora {

// The media backend on Qt Multimedia's player.
class QtMediaBackend final : public MediaBackend {
public:
  QtMediaBackend();

  // Replaces the previous observer as a whole; callbacks are not merged.
  void observe(Observer observer) override { observer_ = std::move(observer); }

  QUrl source() const override { return player_->source(); }
  void setSource(const QUrl& url) override { player_->setSource(url); }
  Status status() const override;
  // False while paused as well as when stopped.
  bool playing() const override { return player_->playbackState() == QMediaPlayer::PlayingState; }
  void play() override { player_->play(); }
  void pause() override { player_->pause(); }
  std::int64_t position() const override { return player_->position(); }
  void setPosition(std::int64_t milliseconds) override { player_->setPosition(milliseconds); }
  std::int64_t duration() const override { return player_->duration(); }
  void setPlaybackRate(double rate) override { player_->setPlaybackRate(rate); }
  void renewAudioOutput() override;
  void setVideoOutput(QObject* output) override { player_->setVideoOutput(output); }
  // The pointer stays owned by the backend and must not be deleted or kept beyond it.
  QObject* platformPlayer() override { return player_.get(); }

private:
  Observer observer_;
  // Declared first so that the player, which uses it, goes first.
  std::unique_ptr<QAudioOutput> audioOutput_;
  std::unique_ptr<QMediaPlayer> player_;
};

} // namespace velmora

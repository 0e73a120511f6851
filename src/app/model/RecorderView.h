#pragma once

#include "app/model/AppRecorder.h"
#include "app/model/RecorderTextView.h"

#include <QObject>
#include <QString>
#include <optional>

namespace velmora {

// The recorder as the panel's recording section reads and calls it. Its
// owner calls refresh() whenever the recorder reports a change; each field
// then signals only when its value differs.
class RecorderView : public QObject {
  Q_OBJECT
  // Null while nothing records.
  Q_PROPERTY(velmora::RecorderTextView* text READ text NOTIFY textChanged)
  Q_PROPERTY(bool isStarting READ isStarting NOTIFY isStartingChanged)
  // Why the last start failed; empty when it did not.
  Q_PROPERTY(QString message READ message NOTIFY messageChanged)
  Q_PROPERTY(double level READ level NOTIFY levelChanged)

public:
  RecorderView(AppRecorder& recorder, QObject* parent);

  RecorderTextView* text() const { return textView_; }
  bool isStarting() const { return isStarting_; }
  QString message() const { return message_; }
  double level() const { return level_; }

  Q_INVOKABLE void pause() { recorder_.pause(); }
  Q_INVOKABLE void resume() { recorder_.resume(); }
  // Ends the recording for a reason by its case name ("stop", ...); any
  // other text does nothing.
  Q_INVOKABLE void stop(const QString& end);

  void refresh();

Q_SIGNALS:
  void textChanged();
  void isStartingChanged();
  void messageChanged();
  void levelChanged();

private:
  AppRecorder& recorder_;
  std::optional<RecordingText> text_;
  RecorderTextView* textView_ = nullptr;
  bool isStarting_ = false;
  QString message_;
  double level_ = 0;
};

} // namespace velmora

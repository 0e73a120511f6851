#pragma once

#include "app/capture/CaptureFilter.h"
#include "app/capture/PickObserver.h"
#include "core/record/RecordingMode.h"

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class QQuickWindow;

namespace velmora {

// The application's content-sharing picker: a dialog listing the displays
// or the top-level windows of the X server (the application's own left
// out) for one to be picked. The view "ContentPickerDialog.qml" reads
// `sources` and calls choose() or cancel().
class ContentPicker : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the application")
  // The names of the displays or windows, in the order choose() counts them.
  Q_PROPERTY(QStringList sources READ sources NOTIFY sourcesChanged)
  Q_PROPERTY(bool windows READ windows NOTIFY sourcesChanged)

public:
  // The one picker of the application. Main thread only.
  static ContentPicker& shared();

  // Shows the dialog with the windows (`window`) or the displays (other
  // modes); `observer` gets the outcome. Returns false, showing nothing,
  // while another pick is showing.
  bool present(RecordingMode mode, std::shared_ptr<PickObserver> observer);
  bool isShowing() const { return observer_ != nullptr; }
  // Active from a presented pick until it is cancelled or the capture it
  // chose ends. Any thread.
  static bool isActive() { return active_.load(); }
  static void setActive(bool active) { active_.store(active); }

  QStringList sources() const;
  bool windows() const { return windows_; }
  // The dialog's window while it shows, else null.
  QQuickWindow* dialog() const { return dialog_.get(); }

  Q_INVOKABLE void choose(int index);
  Q_INVOKABLE void cancel();

Q_SIGNALS:
  void sourcesChanged();

private:
  explicit ContentPicker(QObject* parent = nullptr);
  ~ContentPicker() override;

  void showDialog();
  void close(std::optional<CaptureFilter> choice);

  std::unique_ptr<QQuickWindow> dialog_;
  std::shared_ptr<PickObserver> observer_;
  std::vector<CaptureFilter> sources_;
  bool windows_ = false;
  static inline std::atomic<bool> active_ = false;
};

} // namespace velmora

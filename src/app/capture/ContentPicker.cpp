#include "app/capture/ContentPicker.h"

#include "app/capture/CaptureSources.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include <exception>

namespace velmora {

namespace {

// The number a failed listing or dialog gives the log.
long failureCode(const QQmlComponent& component) {
  return component.isError() ? -static_cast<long>(component.status()) : -1;
}

} // namespace

ContentPicker::ContentPicker(QObject* parent) : QObject(parent) {}

ContentPicker::~ContentPicker() = default;

ContentPicker& ContentPicker::shared() {
  // Never destroyed: it would outlive the application object at exit.
  static auto* picker = new ContentPicker();
  return *picker;
}

bool ContentPicker::present(RecordingMode mode, std::shared_ptr<PickObserver> observer) {
  if (observer_) return false;
  observer_ = std::move(observer);
  windows_ = mode == RecordingMode::window;
  try {
    sources_ = windows_ ? CaptureSources::windows() : CaptureSources::displays();
  } catch (const std::exception&) {
    sources_.clear();
    std::exchange(observer_, nullptr)->failed(-1);
    return true;
  }
  Q_EMIT sourcesChanged();
  showDialog();
  return true;
}

void ContentPicker::showDialog() {
  // An engine of the dialog's own, that goes with it: a pick is rare.
  auto engine = std::make_unique<QQmlEngine>();
  QQmlComponent component(engine.get(), QUrl(QStringLiteral("qrc:/Velmora/ContentPickerDialog.qml")));
  std::unique_ptr<QObject> made(
      component.isReady() ? component.createWithInitialProperties({{"picker", QVariant::fromValue(this)}})
                          : nullptr);
  if (qobject_cast<QQuickWindow*>(made.get()) == nullptr) {
    std::exchange(observer_, nullptr)->failed(failureCode(component));
    return;
  }
  dialog_.reset(static_cast<QQuickWindow*>(made.release()));
  engine.release()->setParent(dialog_.get());
  dialog_->show();
  dialog_->requestActivate();
}

QStringList ContentPicker::sources() const {
  QStringList names;
  for (const auto& source : sources_) names.append(QString::fromStdString(source.name));
  return names;
}

void ContentPicker::choose(int index) {
  if (!observer_ || index < 0 || static_cast<std::size_t>(index) >= sources_.size()) return;
  close(sources_[static_cast<std::size_t>(index)]);
}

void ContentPicker::cancel() {
  if (observer_) close(std::nullopt);
}

void ContentPicker::close(std::optional<CaptureFilter> choice) {
  // The dialog may be the caller: it goes once its handler has returned.
  if (dialog_) {
    dialog_->hide();
    dialog_.release()->deleteLater();
  }
  const auto observer = std::exchange(observer_, nullptr);
  if (choice)
    observer->picked(std::move(*choice));
  else
    observer->cancelled();
}

} // namespace velmora

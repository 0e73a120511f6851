#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>

#include <vector>

namespace velmora::test {

// What the applications on the accessibility bus announce of their text, as
// a screen reader hears it: the listener registers with the bus's registry
// for text changes (an application sends them only while someone listens)
// and keeps every one it is sent.
class AccessibleEvents : public QObject {
  Q_OBJECT

public:
  struct TextChange {
    // The node that changed, as the bus names it.
    QString service;
    QString path;
    // "insert" or "delete".
    QString kind;
    // The characters inserted or deleted, as announced.
    QString characters;
  };

  // `bus`: a connection to the accessibility bus.
  explicit AccessibleEvents(QDBusConnection bus);
  ~AccessibleEvents() override;

  bool listening() const { return listening_; }
  const std::vector<TextChange>& textChanges() const { return textChanges_; }

private Q_SLOTS:
  void textChanged(const QDBusMessage& message);

private:
  QDBusConnection bus_;
  bool listening_ = false;
  std::vector<TextChange> textChanges_;
};

} // namespace velmora::test

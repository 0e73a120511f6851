#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velmora {

// Whether the desktop asks for dark colours: the "color-scheme" of the
// freedesktop appearance settings, read from the settings portal on the
// session bus and followed as it changes. "No preference", a light
// preference, or no portal at all mean light.
class Appearance : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(bool dark READ dark NOTIFY darkChanged)

public:
  explicit Appearance(QObject* parent = nullptr);
  explicit Appearance(QDBusConnection bus, QObject* parent = nullptr);

  bool dark() const { return dark_; }

Q_SIGNALS:
  void darkChanged();

private Q_SLOTS:
  void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
  void read(QDBusConnection bus);
  void schemeRead(const QVariant& value);
  void setScheme(const QVariant& value);

  bool dark_ = false;
  // A change announced before the first reading came back is newer than it.
  bool changed_ = false;
};

} // namespace velmora

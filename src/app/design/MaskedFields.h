#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

namespace velmora {

// Marks the text fields that hold a key or a secret, so that a screen
// reader is told their bullets, never their text.
class MaskedFields : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

public:
  using QObject::QObject;

  Q_INVOKABLE void mask(QQuickItem* field) const;
};

} // namespace velmora

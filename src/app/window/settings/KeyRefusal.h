#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velmora {

// Why the last save of a key was refused, by the row it was typed in: a
// provider's case name, or "storage" for the storage access key.
struct KeyRefusal {
  Q_GADGET
  QML_VALUE_TYPE(keyRefusal)
  Q_PROPERTY(QString row MEMBER row)
  Q_PROPERTY(QString text MEMBER text)

public:
  QString row;
  QString text;

  bool operator==(const KeyRefusal&) const = default;
};

} // namespace velmora

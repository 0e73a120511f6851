#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velmora {

// The core's texts of the import for the views.
class ImportTexts : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QString button READ button CONSTANT)
  Q_PROPERTY(QString cancelHelp READ cancelHelp CONSTANT)

public:
  using QObject::QObject;

  static QString button();
  static QString cancelHelp();
};

} // namespace velmora

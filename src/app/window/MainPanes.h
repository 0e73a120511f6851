#pragma once

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace velmora {

// The panes of the main window for the views, in the sidebar's order.
class MainPanes : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  // {pane, title, icon} per pane, each by name.
  Q_PROPERTY(QVariantList all READ all CONSTANT)

public:
  using QObject::QObject;

  static QVariantList all();
};

} // namespace velmora

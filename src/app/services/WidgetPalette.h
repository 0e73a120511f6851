#pragma once

#include "app/services/Appearance.h"

#include <QObject>
#include <QPalette>
#include <QPointer>

namespace velmora {

// Qt's own widgets (the file dialog of last resort, the tray's menu) in the
// application's appearance: the dark palette, made of the theme's dark
// colours, while the appearance is dark, and the palette the application
// started with while it is light. Follows the appearance's changes.
class WidgetPalette : public QObject {
  Q_OBJECT

public:
  explicit WidgetPalette(Appearance& appearance, QObject* parent = nullptr);
  ~WidgetPalette() override;

  static QPalette dark();

private:
  void follow();

  QPointer<Appearance> appearance_;
  QPalette light_;
};

} // namespace velmora

/*
 * Switches the application-wide palette whenever the appearance changes. The constructor saves the
 * current palette before follow() can replace it, and the destructor puts it back, so the
 * application object must exist throughout.
 */
#include "app/services/WidgetPalette.h"

#include <QColor>
#include <QGuiApplication>

namespace velmora {

WidgetPalette::WidgetPalette(Appearance& appearance, QObject* parent)
    : QObject(parent), appearance_(&appearance), light_(QGuiApplication::palette()) {
  connect(&appearance, &Appearance::darkChanged, this, &WidgetPalette::follow);
  follow();
}

WidgetPalette::~WidgetPalette() { QGuiApplication::setPalette(light_); }

// The theme's dark colours (text, secondary text, background, sidebar,
// control background, borders, accent, danger) in the widgets' roles.
QPalette WidgetPalette::dark() {
  const QColor text("#F2F2F4"), secondaryText("#A1A1A8"), background("#1E1E20"), sidebar("#262628"),
      control("#2E2E31"), border("#3A3A3E"), controlBorder("#4A4A50"), accent("#2F7CF0"), danger("#FF6B5E");
  // The arguments go by position: window text, button, light, dark, mid, text, bright text, base,
  // window. Bright text is replaced further down.
  QPalette palette(text, control, controlBorder, border, border, text, text, background, sidebar);
  palette.setColor(QPalette::AlternateBase, control);
  palette.setColor(QPalette::ToolTipBase, control);
  palette.setColor(QPalette::ToolTipText, text);
  palette.setColor(QPalette::PlaceholderText, secondaryText);
  palette.setColor(QPalette::Highlight, accent);
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::Link, accent);
  palette.setColor(QPalette::LinkVisited, accent);
  palette.setColor(QPalette::BrightText, danger);
  palette.setColor(QPalette::Shadow, Qt::black);
  // The constructor gave these roles one colour in every group; only the disabled group is dimmed
  // here.
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    palette.setColor(QPalette::Disabled, role, secondaryText);
  return palette;
}

void WidgetPalette::follow() {
  // Once the appearance object is destroyed the pointer is null and the palette stays as it was.
  if (appearance_) QGuiApplication::setPalette(appearance_->dark() ? dark() : light_);
}

} // namespace velmora

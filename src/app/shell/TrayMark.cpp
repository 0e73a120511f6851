/*
 * Remembers the state and colour last asked for; with nothing remembered yet, the first call makes
 * an icon.
 */
#include "app/shell/TrayMark.h"

#include "app/design/InstalledIcons.h"
#include "app/design/MarkShape.h"

namespace velmora {

std::optional<QIcon> TrayMark::changed(IconState state, const QColor& color) {
  const Shown now{state, color.rgba()};
  if (now == shown_) return std::nullopt;
  shown_ = now;
  return MarkShape::icon(state, color, InstalledIcons::tray(state));
}

} // namespace velmora

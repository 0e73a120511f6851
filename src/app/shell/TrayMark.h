#pragma once

#include "app/design/IconState.h"

#include <QColor>
#include <QIcon>

#include <optional>

namespace velmora {

// The picture the tray shows. The model tells of a change ten times a second
// while a recording runs; the picture is made anew, and handed to the tray
// host, only when its state or colour differs from the one shown.
class TrayMark {
public:
  // The icon to show, or none when the tray shows this one already.
  std::optional<QIcon> changed(IconState state, const QColor& color);

private:
  struct Shown {
    IconState state;
    QRgb color;

    bool operator==(const Shown&) const = default;
  };
  std::optional<Shown> shown_;
};

} // namespace velmora

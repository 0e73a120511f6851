#pragma once

#include <span>

namespace velmora {

// A page of a desktop's settings program.
struct DesktopSettingsPage {
  const char* program;
  const char* page;
};

// Opens the first page whose program is installed; false when none could be
// started. Desktops differ, so callers list GNOME's and KDE's pages and any
// fallback in the order to try.
bool openDesktopSettings(std::span<const DesktopSettingsPage> candidates);

} // namespace velmora

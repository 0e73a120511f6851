#pragma once

#include "app/capture/CaptureFilter.h"

#include <vector>

// What the picker offers: the displays and the top-level windows of the X
// server of DISPLAY. Both throw CaptureError (status) when the server cannot
// be reached.
namespace velmora::CaptureSources {

// The application's screens, each as its area of the root window.
std::vector<CaptureFilter> displays();

// The named top-level windows: the window manager's client list, or the
// root's shown children where no window manager keeps one. This process's
// own windows are left out.
std::vector<CaptureFilter> windows();

} // namespace velmora::CaptureSources

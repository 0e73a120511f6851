#pragma once

#include "app/design/LineIcon.h"

#include <array>
#include <optional>
#include <string_view>

namespace velmora {

// The four panes of the main window, in the order of the sidebar. Whatever
// chooses what the window shows names one of them.
enum class MainPane { overview, recordings, settings, diagnostics };

inline constexpr std::array<MainPane, 4> allMainPanes{MainPane::overview, MainPane::recordings,
                                                      MainPane::settings, MainPane::diagnostics};

// The case name: "overview", "recordings", "settings" or "diagnostics".
constexpr std::string_view rawValue(MainPane pane) {
  switch (pane) {
  case MainPane::overview:
    return "overview";
  case MainPane::recordings:
    return "recordings";
  case MainPane::settings:
    return "settings";
  case MainPane::diagnostics:
    return "diagnostics";
  }
  return {};
}

// Exactly the four case names, case-sensitive; none for anything else.
constexpr std::optional<MainPane> mainPaneFromRawValue(std::string_view text) {
  for (const auto pane : allMainPanes) {
    if (rawValue(pane) == text) return pane;
  }
  return std::nullopt;
}

// The sidebar's title of a pane.
constexpr std::string_view title(MainPane pane) {
  switch (pane) {
  case MainPane::overview:
    return "Overview";
  case MainPane::recordings:
    return "Recordings";
  case MainPane::settings:
    return "Settings";
  case MainPane::diagnostics:
    return "Diagnostics";
  }
  return {};
}

// Each pane has the line icon of its own name.
constexpr LineIcon icon(MainPane pane) {
  switch (pane) {
  case MainPane::overview:
    return LineIcon::overview;
  case MainPane::recordings:
    return LineIcon::recordings;
  case MainPane::settings:
    return LineIcon::settings;
  case MainPane::diagnostics:
    return LineIcon::diagnostics;
  }
  return LineIcon::overview;
}

} // namespace velmora

/*
 * Translates the window's panes to their case names and back; the reverse lookup compares against
 * the same switch, so the two directions cannot disagree.
 */
#include "app/MainPane.h"

namespace velmora {

std::string_view rawValue(MainPane pane) {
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
  // Reached only by a value outside the enumeration.
  return "overview";
}

std::optional<MainPane> mainPaneFromRawValue(std::string_view text) {
  for (const auto pane : allMainPanes)
    if (rawValue(pane) == text) return pane;
  return std::nullopt;
}

} // namespace velmora

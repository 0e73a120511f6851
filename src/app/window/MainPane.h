#pragma once

#include "app/design/LineIcon.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace velmora {

// The panes of the main window for the views, which name one as
// `MainPanes.MainPane.settings`: QML finds an enum's lowercase keys only
// through the enum's own name.
namespace MainPanes {
Q_NAMESPACE
QML_ELEMENT

// The four panes of the main window, in the order of the sidebar. Whatever
// chooses what the window shows names one of them.
enum class MainPane { overview, recordings, settings, diagnostics };
Q_ENUM_NS(MainPane)

} // namespace MainPanes

using MainPane = MainPanes::MainPane;

inline constexpr std::array<MainPane, 4> allMainPanes{MainPane::overview, MainPane::recordings,
                                                      MainPane::settings, MainPane::diagnostics};

// What the sidebar and the window show of a pane.
struct MainPaneFacts {
  // The case name.
  std::string_view raw;
  // The sidebar's title.
  std::string_view title;
  LineIcon icon;
  // The file of its view in the module.
  std::string_view view;
};

// Each pane's facts, by the pane's value.
inline constexpr std::array<MainPaneFacts, allMainPanes.size()> allMainPaneFacts{{
    {"overview", "Overview", LineIcon::overview, "OverviewPane.qml"},
    {"recordings", "Recordings", LineIcon::recordings, "RecordingsPane.qml"},
    {"settings", "Settings", LineIcon::settings, "SettingsPane.qml"},
    {"diagnostics", "Diagnostics", LineIcon::diagnostics, "DiagnosticsPane.qml"},
}};

constexpr const MainPaneFacts& facts(MainPane pane) {
  return allMainPaneFacts[static_cast<std::size_t>(pane)];
}

// The case name: "overview", "recordings", "settings" or "diagnostics".
constexpr std::string_view rawValue(MainPane pane) { return facts(pane).raw; }

// Exactly the four case names, case-sensitive; none for anything else.
constexpr std::optional<MainPane> mainPaneFromRawValue(std::string_view text) {
  for (const auto pane : allMainPanes) {
    if (rawValue(pane) == text) return pane;
  }
  return std::nullopt;
}

constexpr std::string_view title(MainPane pane) { return facts(pane).title; }

// Each pane has the line icon of its own name.
constexpr LineIcon icon(MainPane pane) { return facts(pane).icon; }

// The file of the pane's view in the module.
std::string_view viewFile(MainPane pane);

} // namespace velmora

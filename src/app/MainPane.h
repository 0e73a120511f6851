#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace velmora {

// The panes of the main window, in the order of its sidebar.
enum class MainPane { overview, recordings, settings, diagnostics };

inline constexpr std::array<MainPane, 4> allMainPanes{MainPane::overview, MainPane::recordings,
                                                      MainPane::settings, MainPane::diagnostics};

// The case name: "overview", "recordings", "settings", "diagnostics".
std::string_view rawValue(MainPane pane);
// Exactly one of the four case names; none for any other text.
std::optional<MainPane> mainPaneFromRawValue(std::string_view text);

} // namespace velmora

#pragma once

#include <string_view>

namespace velmora {

// The version of the system, as the update check and the settings pane read it.
inline constexpr std::string_view velmoraVersion = "0.4.0";

} // namespace velmora

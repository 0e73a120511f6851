#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace velmora {

// What the tray mark tells at a glance.
enum class IconState { idle, busy, needsAttention, recording };

inline constexpr std::array<IconState, 4> allIconStates{IconState::idle, IconState::busy,
                                                        IconState::needsAttention, IconState::recording};

} // namespace velmora

#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace velmora {

// What the tray mark tells at a glance.
enum class IconState { idle, busy, needsAttention, recording };

inline constexpr std::array<IconState, 4> allIconStates{IconState::idle, IconState::busy,
                                                        IconState::needsAttention, IconState::recording};

// "idle", "busy", "needsAttention" or "recording".
constexpr std::string_view rawValue(IconState state) {
  switch (state) {
  case IconState::idle:
    return "idle";
  case IconState::busy:
    return "busy";
  case IconState::needsAttention:
    return "needsAttention";
  case IconState::recording:
    return "recording";
  }
  return "idle";
}

} // namespace velmora

#pragma once

#include <string_view>

namespace velmora {

// Where a key comes from, as the status shows it.
enum class KeyPresence {
  missing,
  file,
  // The environment's key, which wins over any file.
  environment,
  // A key file is there but cannot be read or holds no valid key.
  unreadable,
};

constexpr bool isStored(KeyPresence presence) {
  return presence == KeyPresence::file || presence == KeyPresence::environment;
}

// The case name.
constexpr std::string_view rawValue(KeyPresence presence) {
  switch (presence) {
  case KeyPresence::missing:
    return "missing";
  case KeyPresence::file:
    return "file";
  case KeyPresence::environment:
    return "environment";
  case KeyPresence::unreadable:
    return "unreadable";
  }
  return "missing";
}

} // namespace velmora

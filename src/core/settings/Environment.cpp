/*
 * Copies the process's environment into a map and looks up values in it.
 */
#include "core/settings/Environment.h"

#include <unistd.h>

namespace velmora {

Environment processEnvironment() {
  Environment environment;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    auto equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    // Splits at the first "=", so A=b=c gives A the value b=c; the first of two equal names stays.
    environment.emplace(text.substr(0, equals), text.substr(equals + 1));
  }
  return environment;
}

std::optional<std::string> environmentValue(const Environment& environment, std::string_view name) {
  auto found = environment.find(name);
  if (found == environment.end() || found->second.empty()) return std::nullopt;
  return found->second;
}

} // namespace velmora

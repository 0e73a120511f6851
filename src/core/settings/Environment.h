#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// Environment variables by name, handed to whatever reads them so that tests
// need not change the process's own environment.
using Environment = std::map<std::string, std::string, std::less<>>;

// A copy of the process's environment.
Environment processEnvironment();

// The variable's value when it is set to a non-empty text; an empty value
// counts as not set.
std::optional<std::string> environmentValue(const Environment& environment, std::string_view name);

} // namespace velmora

/*
 * Builds the settings errors through named factories, the only callers of the private constructor.
 * Each one composes the description shown to the user and keeps path and message apart for callers
 * that need the pieces.
 */
#include "core/settings/SettingsError.h"

namespace velmora {

SettingsError::SettingsError(Kind kind, std::string path, std::string message, std::string description)
    : Error(std::move(description)), kind_(kind), path_(std::move(path)), message_(std::move(message)) {}

SettingsError SettingsError::unreadable(std::string path, std::string reason) {
  // Composed before the return, which moves path and reason away.
  auto description = "cannot read settings file " + path + ": " + reason;
  return SettingsError(Kind::unreadable, std::move(path), std::move(reason), std::move(description));
}

SettingsError SettingsError::invalidFile(std::string path, std::string reason) {
  auto description = "invalid settings file " + path + ": " + reason;
  return SettingsError(Kind::invalidFile, std::move(path), std::move(reason), std::move(description));
}

SettingsError SettingsError::invalid(std::string text) {
  // The text is copied into both arguments; moving it into one could leave the other empty.
  return SettingsError(Kind::invalid, {}, text, text);
}

SettingsError SettingsError::invalidEnvironment(std::string text) {
  return SettingsError(Kind::invalidEnvironment, {}, text, text);
}

} // namespace velmora

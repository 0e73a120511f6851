/*
 * Builds the errors for settings that could not be saved, pairing each kind with its sentence and
 * the text that equality compares.
 */
#include "core/jobs/SettingsChangeError.h"

namespace velmora {

SettingsChangeError::SettingsChangeError(Kind kind, std::string text, std::string description)
    : Error(std::move(description)), kind_(kind), text_(std::move(text)) {}

SettingsChangeError SettingsChangeError::protectedLocation(std::string place) {
  // Put together before the place is moved into the error.
  auto description = "The archive folder cannot be inside " + place + "; choose another folder";
  return SettingsChangeError(Kind::protectedLocation, std::move(place), std::move(description));
}

SettingsChangeError SettingsChangeError::invalid(std::string text) {
  // A copy, because the same message serves as both text and description.
  auto description = text;
  return SettingsChangeError(Kind::invalid, std::move(text), std::move(description));
}

SettingsChangeError SettingsChangeError::cannotWrite() {
  return SettingsChangeError(Kind::cannotWrite, {}, "The settings could not be saved");
}

} // namespace velmora

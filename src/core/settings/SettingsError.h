#pragma once

#include "core/foundation/Error.h"

#include <string>

namespace velmora {

// The one error of the settings file, the settings check and the
// configuration's environment. Its description is the text the user sees.
class SettingsError : public Error {
public:
  enum class Kind { unreadable, invalidFile, invalid, invalidEnvironment };

  // "cannot read settings file <path>: <reason>"
  static SettingsError unreadable(std::string path, std::string reason);
  // "invalid settings file <path>: <reason>"
  static SettingsError invalidFile(std::string path, std::string reason);
  // A broken rule of the settings check; the text is the description.
  static SettingsError invalid(std::string text);
  // A bad environment variable; the text is the description.
  static SettingsError invalidEnvironment(std::string text);

  Kind kind() const { return kind_; }
  // The file's path for unreadable and invalidFile; empty otherwise.
  const std::string& path() const { return path_; }
  // The reason for unreadable and invalidFile, the text for the others.
  const std::string& message() const { return message_; }

  bool operator==(const SettingsError& other) const {
    return kind_ == other.kind_ && path_ == other.path_ && message_ == other.message_;
  }

private:
  SettingsError(Kind kind, std::string path, std::string message, std::string description);
  Kind kind_;
  std::string path_;
  std::string message_;
};

} // namespace velmora

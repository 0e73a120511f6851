#pragma once

#include "core/foundation/Error.h"

#include <string>

namespace velmora {

// Why saving the settings failed. The description is the sentence the user
// reads; two errors are equal when they are the same kind carrying the same
// text.
class SettingsChangeError : public Error {
public:
  enum class Kind { protectedLocation, invalid, cannotWrite };

  // The archive folder would lie inside `place`, a folder the system guards.
  static SettingsChangeError protectedLocation(std::string place);
  // A rule of the settings check was broken; `text` is its message.
  static SettingsChangeError invalid(std::string text);
  static SettingsChangeError cannotWrite();

  Kind kind() const { return kind_; }
  // The place or the message; empty for cannotWrite.
  const std::string& text() const { return text_; }

  bool operator==(const SettingsChangeError& other) const {
    return kind_ == other.kind_ && text_ == other.text_;
  }

private:
  SettingsChangeError(Kind kind, std::string text, std::string description);
  Kind kind_;
  std::string text_;
};

} // namespace velmora

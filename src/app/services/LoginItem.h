#pragma once

#include "core/settings/Environment.h"

#include <filesystem>

namespace velmora {

// Start at login, as the desktop's autostart entry
// $XDG_CONFIG_HOME/autostart/velmora.desktop that runs the application. The
// file is the only record of whether it is on.
class LoginItem {
public:
  // The argument the entry passes: a start at login stays in the tray.
  static constexpr const char* startArgument = "--autostart";

  enum class Status { enabled, notRegistered, requiresApproval, notFound };

  // `executable`: the program the entry starts.
  LoginItem(std::filesystem::path configHome, std::filesystem::path executable);
  // $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
  static LoginItem forUser(const Environment& environment, std::filesystem::path executable);

  // enabled: the entry starts a program that exists; notFound: it names a
  // program that does not (or there is no configuration folder);
  // notRegistered: no entry, or one the desktop is told to ignore. Linux
  // asks no approval, so requiresApproval never comes from here.
  Status currentStatus() const;
  // Write or remove the entry; failures throw LoginItemError. Both return
  // the status read afterwards.
  Status registerItem() const;
  Status unregisterItem() const;
  // Registers or unregisters only when the status is not already as wanted.
  Status set(bool enabled) const;
  // Writes anew an entry of this program that an earlier version wrote
  // without startArgument, whose start at login would open the window. A
  // failure is logged and the entry kept.
  void renewEarlierEntry() const;

  std::filesystem::path entryPath() const;

private:
  std::filesystem::path configHome_;
  std::filesystem::path executable_;
};

} // namespace velmora

/*
 * Keeps start at login as a desktop entry in the user's autostart folder, and reads the state back
 * from that file each time instead of storing it. On writing, execValue quotes the program and
 * then escapes the text; on reading, unescapeValue and execProgram undo this in the opposite
 * order, so a change to one side needs its match on the other. Registering and unregistering both
 * end by asking currentStatus what the file now says.
 */
#include "app/services/LoginItem.h"

#include "app/services/LoginItemError.h"
#include "core/foundation/Atomic.h"
#include "core/foundation/FileContents.h"
#include "core/foundation/Installation.h"
#include "core/foundation/Log.h"
#include "core/settings/Config.h"

#include <QStandardPaths>

#include <unistd.h>

#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace velmora {

namespace {
constexpr std::string_view group = "[Desktop Entry]";
// As the application menu's entry describes it.
constexpr std::string_view comment = "Keep, transcribe and refine your recorded conversations";

// Escapes of a desktop entry's string values.
std::string escapeValue(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
    case '\\':
      escaped += "\\\\";
      break;
    case '\n':
      escaped += "\\n";
      break;
    case '\t':
      escaped += "\\t";
      break;
    case '\r':
      escaped += "\\r";
      break;
    default:
      escaped += c;
    }
  }
  return escaped;
}

std::string unescapeValue(std::string_view text) {
  std::string value;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (text[i] != '\\' || i + 1 == text.size()) {
      value += text[i];
      continue;
    }
    switch (text[++i]) {
    case 's':
      value += ' ';
      break;
    case 'n':
      value += '\n';
      break;
    case 't':
      value += '\t';
      break;
    case 'r':
      value += '\r';
      break;
    default:
      // Turns a doubled backslash into one; an unknown escape such as \q loses its backslash and
      // keeps the letter.
      value += text[i];
    }
  }
  return value;
}

// The program as the one quoted argument of an Exec value.
std::string execValue(const std::string& program) {
  // Two layers are needed, the quoting of Exec and then the escapes of string values. The path
  // /opt/a$b becomes "/opt/a\$b" after the first and "/opt/a\\$b" in the file.
  std::string quoted = "\"";
  for (char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    // A single percent sign would start a field code in Exec, so a literal one is doubled.
    if (c == '%') quoted += '%';
    quoted += c;
  }
  return escapeValue(quoted + "\"");
}

// The first argument of an unescaped Exec value: a quoted one with its
// escapes undone, or the text up to the first space.
std::string execProgram(std::string_view exec) {
  std::string program;
  std::size_t i = exec.find_first_not_of(' ');
  if (i == std::string_view::npos) return program;
  const bool quoted = exec[i] == '"';
  for (i += quoted ? 1 : 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (quoted && c == '"') break;
    if (!quoted && c == ' ') break;
    if (quoted && c == '\\' && i + 1 < exec.size()) {
      program += exec[++i];
      continue;
    }
    // Skips the first of two percent signs and adds the second, so 50%% gives 50%.
    if (c == '%' && i + 1 < exec.size() && exec[i + 1] == '%') ++i;
    program += c;
  }
  return program;
}

struct Entry {
  std::optional<std::string> exec;
  // The desktop is told to ignore the entry: Hidden=true, or GNOME's own
  // switch X-GNOME-Autostart-enabled=false.
  bool off = false;
};

std::string_view withoutTrailingSpace(std::string_view value) {
  // For a value of nothing but blanks the search gives npos, and npos + 1 wraps to 0, so the
  // result is empty.
  return value.substr(0, value.find_last_not_of(" \t\r") + 1);
}

Entry readEntry(const std::string& text) {
  Entry entry;
  std::istringstream lines(text);
  bool inGroup = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with('[')) {
      // Only keys under this exact header count. Other groups, such as those for actions, may have
      // an Exec of their own that must not be taken for the entry's.
      inGroup = line == group;
      continue;
    }
    const auto equals = line.find('=');
    if (!inGroup || line.starts_with('#') || equals == std::string::npos) continue;
    std::string_view key(line.data(), equals);
    key = key.substr(0, key.find_last_not_of(' ') + 1);
    std::string_view value(line);
    // With nothing but spaces after the equals sign the search gives npos; the minimum then
    // removes the whole line and leaves an empty value.
    value.remove_prefix(std::min(line.find_first_not_of(' ', equals + 1), line.size()));
    if (key == "Exec") entry.exec = unescapeValue(value);
    // Flags are compared without trailing blanks, so "true " still counts, while Exec keeps its
    // text as written. A repeated Exec replaces the earlier one, but once a flag has turned the
    // entry off, no later line turns it on again.
    const auto flag = withoutTrailingSpace(value);
    if (key == "Hidden" && flag == "true") entry.off = true;
    if (key == "X-GNOME-Autostart-enabled" && flag == "false") entry.off = true;
  }
  return entry;
}

// The entry at `path`; none when it cannot be read.
std::optional<Entry> readEntryAt(const std::filesystem::path& path) {
  try {
    return readEntry(readFileContents(path, FileContents::smallFileLimit));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool runs(const std::string& program) {
  if (program.empty()) return false;
  // A bare name is looked up on the search path; anything with a slash is tested as a path.
  if (program.find('/') == std::string::npos)
    return !QStandardPaths::findExecutable(QString::fromStdString(program)).isEmpty();
  std::error_code error;
  // The execute permission alone would not do, since directories commonly have it too.
  return std::filesystem::is_regular_file(program, error) && ::access(program.c_str(), X_OK) == 0;
}
} // namespace

LoginItem::LoginItem(std::filesystem::path configHome, std::filesystem::path executable)
    : configHome_(std::move(configHome)), executable_(std::move(executable)) {}

LoginItem LoginItem::forUser(const Environment& environment, std::filesystem::path executable) {
  auto configHome = environmentValue(environment, "XDG_CONFIG_HOME");
  // An XDG_CONFIG_HOME that is unset, empty or relative is passed over for .config in the user's
  // home.
  if (configHome && configHome->starts_with('/')) return LoginItem(*configHome, std::move(executable));
  return LoginItem(currentUserHome(environment) / ".config", std::move(executable));
}

std::filesystem::path LoginItem::entryPath() const { return configHome_ / "autostart" / "velmora.desktop"; }

LoginItem::Status LoginItem::currentStatus() const {
  if (configHome_.empty()) return Status::notFound;
  std::error_code error;
  // With the error code a failed check does not throw; it counts as not registered.
  if (!std::filesystem::exists(entryPath(), error)) return Status::notRegistered;
  const auto entry = readEntryAt(entryPath());
  if (!entry) return Status::notFound;
  // An entry that is switched off counts as not registered though its file exists, so set(true)
  // writes it anew with the switch on.
  if (entry->off) return Status::notRegistered;
  return entry->exec && runs(execProgram(*entry->exec)) ? Status::enabled : Status::notFound;
}

void LoginItem::renewEarlierEntry() const {
  if (currentStatus() != Status::enabled) return;
  const auto entry = readEntryAt(entryPath());
  // Only an entry that runs this very program and lacks the start argument is rewritten; one for
  // another program is left as it is.
  if (!entry || !entry->exec || execProgram(*entry->exec) != executable_.string() ||
      entry->exec->find(startArgument) != std::string::npos)
    return;
  try {
    registerItem();
  } catch (const LoginItemError& error) {
    // A failure is only logged and does not reach the caller.
    Log::app().error("the login item was not renewed: {}", pub(error.description()));
  }
}

LoginItem::Status LoginItem::registerItem() const {
  if (configHome_.empty()) throw LoginItemError("there is no configuration folder for the autostart entry");
  if (executable_.empty()) throw LoginItemError("the application's program is unknown");
  std::string entry(group);
  entry += "\nType=Application\nName=velmora\nComment=";
  entry += comment;
  // The start argument stands after the closing quote, where execProgram stops, so reading the
  // entry back gives the program's path alone.
  entry += "\nExec=" + execValue(executable_.string()) + " " + startArgument + "\nIcon=";
  entry += Installation::applicationId;
  entry += "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
  try {
    Atomic::write(entry, entryPath());
  } catch (const std::exception&) {
    // Turns whatever the write threw into a LoginItemError, the type that renewEarlierEntry
    // catches.
    throw LoginItemError("cannot write " + entryPath().string() + ": " +
                         describeError(std::current_exception()));
  }
  Log::app().info("login item registered");
  return currentStatus();
}

LoginItem::Status LoginItem::unregisterItem() const {
  std::error_code error;
  // Removing a file that does not exist is no error, so unregistering twice succeeds.
  std::filesystem::remove(entryPath(), error);
  if (error) throw LoginItemError("cannot remove " + entryPath().string() + ": " + error.message());
  Log::app().info("login item unregistered");
  return currentStatus();
}

LoginItem::Status LoginItem::set(bool enabled) const {
  const Status status = currentStatus();
  // An entry whose program is gone has the status notFound and counts as not registered here, so
  // turning the item on writes a fresh entry for the current program.
  const bool registered = status == Status::enabled || status == Status::requiresApproval;
  if (enabled && !registered) return registerItem();
  if (!enabled && registered) return unregisterItem();
  return currentStatus();
}

} // namespace velmora

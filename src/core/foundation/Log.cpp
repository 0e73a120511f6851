/*
 * Delivers each finished log message to one of three places. Logger::emit builds the line and
 * prefers an installed sink; without one the line goes to the systemd journal, and to stderr when
 * the journal's socket is absent or the send reports an error. The sink slot is the state that
 * threads share and change, guarded by its mutex; the loggers, the socket check and the command
 * text are statics made on first use.
 */
#include "core/foundation/Log.h"

#define SD_JOURNAL_SUPPRESS_LOCATION
#include <systemd/sd-journal.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace velmora {

namespace {

constexpr const char* journalSocket = "/run/systemd/journal/socket";

// The sink is held through a shared pointer so that a thread still calling it keeps it alive while
// another thread replaces it.
struct SinkSlot {
  std::mutex mutex;
  std::shared_ptr<const Log::Sink> sink; // null: the default destination
};

// Local to the function, so that a line logged while other globals are still being constructed
// finds the slot ready.
SinkSlot& sinkSlot() {
  static SinkSlot slot;
  return slot;
}

std::shared_ptr<const Log::Sink> installedSink() {
  auto& slot = sinkSlot();
  std::lock_guard lock(slot.mutex);
  return slot.sink;
}

// Needed before sending, because sd_journal_send also reports success when no journal socket
// exists, and the line would be lost. The answer is taken once and kept for the life of the
// process.
bool journalIsPresent() {
  static const bool present = access(journalSocket, F_OK) == 0;
  return present;
}

// Syslog numbers, where a smaller one is more severe: debug is 7 and error is 3. A value outside
// the enumeration counts as a notice, as it does in levelName.
int journalPriority(LogLevel level) {
  switch (level) {
  case LogLevel::debug:
    return 7;
  case LogLevel::info:
    return 6;
  case LogLevel::notice:
    return 5;
  case LogLevel::error:
    return 3;
  }
  return 5;
}

std::string_view levelName(LogLevel level) {
  switch (level) {
  case LogLevel::debug:
    return "debug";
  case LogLevel::info:
    return "info";
  case LogLevel::notice:
    return "notice";
  case LogLevel::error:
    return "error";
  }
  return "notice";
}

bool writeToJournal(const LogLine& line) {
  const std::string identifier = fmt::format("SYSLOG_IDENTIFIER={}", Log::subsystem);
  const std::string category = fmt::format("VELMORA_CATEGORY={}", logCategoryName(line.category));
  // The message and both fields pass through "%s", so a percent sign inside them is not read as a
  // format. The null pointer ends the argument list.
  return sd_journal_send("MESSAGE=%s", line.message.c_str(), "PRIORITY=%i", journalPriority(line.level), "%s",
                         identifier.c_str(), "%s", category.c_str(), nullptr) >= 0;
}

// One write per line, so lines of several threads do not interleave.
void writeToStandardError(const LogLine& line) {
  const std::string text = fmt::format("{}[{}] {}: {}\n", Log::subsystem, logCategoryName(line.category),
                                       levelName(line.level), line.message);
  std::fwrite(text.data(), 1, text.size(), stderr);
}

void writeByDefault(const LogLine& line) {
  if (journalIsPresent() && writeToJournal(line)) return;
  writeToStandardError(line);
}

} // namespace

std::string_view logCategoryName(LogCategory category) {
  switch (category) {
  case LogCategory::app:
    return "app";
  case LogCategory::settings:
    return "settings";
  case LogCategory::state:
    return "state";
  case LogCategory::http:
    return "http";
  case LogCategory::plaud:
    return "plaud";
  case LogCategory::auth:
    return "auth";
  case LogCategory::archive:
    return "archive";
  case LogCategory::sync:
    return "sync";
  case LogCategory::scribe:
    return "scribe";
  case LogCategory::transcribe:
    return "transcribe";
  case LogCategory::models:
    return "models";
  case LogCategory::speech:
    return "speech";
  case LogCategory::record:
    return "record";
  case LogCategory::update:
    return "update";
  case LogCategory::storage:
    return "storage";
  }
  return "app";
}

// Read anew for each line; only the exact text "1" counts, so an unset variable or "true" keeps
// values redacted.
bool Logger::revealsPrivateValues() {
  const char* debug = std::getenv("VELMORA_DEBUG");
  return debug != nullptr && std::strcmp(debug, "1") == 0;
}

void Logger::emit(LogLevel level, std::string message) const {
  const LogLine line{category_, level, std::move(message)};
  // The sink is called outside the lock so that a sink may itself log.
  if (auto sink = installedSink()) {
    (*sink)(line);
    return;
  }
  writeByDefault(line);
}

namespace Log {

namespace {
// Made on first use; C++ guarantees that concurrent first uses wait for the
// one initialisation.
template <LogCategory category> const Logger& logger() {
  // Each category instantiates its own copy of this function, and so has its own static logger.
  static const Logger instance(category);
  return instance;
}
} // namespace

const Logger& app() { return logger<LogCategory::app>(); }
const Logger& settings() { return logger<LogCategory::settings>(); }
const Logger& state() { return logger<LogCategory::state>(); }
const Logger& http() { return logger<LogCategory::http>(); }
const Logger& plaud() { return logger<LogCategory::plaud>(); }
const Logger& auth() { return logger<LogCategory::auth>(); }
const Logger& archive() { return logger<LogCategory::archive>(); }
const Logger& sync() { return logger<LogCategory::sync>(); }
const Logger& scribe() { return logger<LogCategory::scribe>(); }
const Logger& transcribe() { return logger<LogCategory::transcribe>(); }
const Logger& models() { return logger<LogCategory::models>(); }
const Logger& speech() { return logger<LogCategory::speech>(); }
const Logger& record() { return logger<LogCategory::record>(); }
const Logger& update() { return logger<LogCategory::update>(); }
const Logger& storage() { return logger<LogCategory::storage>(); }

const std::string& showCommand() {
  // The -t filter matches the SYSLOG_IDENTIFIER field that writeToJournal sets; both must keep
  // using the same subsystem text.
  static const std::string command = fmt::format("journalctl -t {} --since -1h", subsystem);
  return command;
}

Sink setSink(Sink sink) {
  auto& slot = sinkSlot();
  std::lock_guard lock(slot.mutex);
  Sink previous = slot.sink ? *slot.sink : Sink();
  // An empty function is stored as null, since emit tests only the pointer and calling an empty
  // std::function throws. A line under way on another thread may still reach the previous sink
  // after this returns.
  slot.sink = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
  return previous;
}

} // namespace Log

} // namespace velmora

#pragma once

#include <fmt/format.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace velmora {

enum class LogLevel { debug, info, notice, error };

enum class LogCategory {
  app,
  settings,
  state,
  http,
  plaud,
  auth,
  archive,
  sync,
  scribe,
  transcribe,
  models,
  speech,
  record,
  update,
  storage
};

std::string_view logCategoryName(LogCategory category);

// Privacy of an interpolated value. Unmarked values are redacted like
// private ones; both print as "<private>" unless VELMORA_DEBUG is "1".
// Keys, tokens and signed URLs are never passed to a log line at all.
template <typename T> struct LogPublic { const T& value; };
template <typename T> struct LogPrivate { const T& value; };
template <typename T> LogPublic<T> pub(const T& value) { return {value}; }
template <typename T> LogPrivate<T> priv(const T& value) { return {value}; }

struct LogLine {
  LogCategory category;
  LogLevel level;
  std::string message;
};

// One logger per category of the subsystem "com.velmora.app". Lines go to
// journald (with the category as a field), or to stderr when there is no
// journal, or to the sink a test installs.
//
// Each value is rendered to text (or to "<private>") before it meets the
// format, so the format is checked at compile time against texts: a line
// with the wrong number of placeholders does not build. Numbers that need a
// precision are formatted by the caller, e.g. pub(fmt::format("{:.1f}", x)).
class Logger {
  template <typename T> struct Rendered { using type = std::string; };

public:
  template <typename... Args> using Format = fmt::format_string<typename Rendered<Args>::type...>;

  explicit constexpr Logger(LogCategory category) : category_(category) {}
  LogCategory category() const { return category_; }

  template <typename... Args> void debug(Format<Args...> format, const Args&... args) const {
    log(LogLevel::debug, format, args...);
  }
  template <typename... Args> void info(Format<Args...> format, const Args&... args) const {
    log(LogLevel::info, format, args...);
  }
  template <typename... Args> void notice(Format<Args...> format, const Args&... args) const {
    log(LogLevel::notice, format, args...);
  }
  template <typename... Args> void error(Format<Args...> format, const Args&... args) const {
    log(LogLevel::error, format, args...);
  }

private:
  template <typename... Args> void log(LogLevel level, Format<Args...> format, const Args&... args) const {
    [[maybe_unused]] const bool reveal = revealsPrivateValues();
    emit(level, fmt::format(format, render(args, reveal)...));
  }
  template <typename T> static std::string render(const LogPublic<T>& value, bool) {
    return fmt::format("{}", value.value);
  }
  template <typename T> static std::string render(const LogPrivate<T>& value, bool reveal) {
    return reveal ? fmt::format("{}", value.value) : std::string(redacted);
  }
  template <typename T> static std::string render(const T& value, bool reveal) {
    return reveal ? fmt::format("{}", value) : std::string(redacted);
  }
  // True when VELMORA_DEBUG is "1", the value that turns developer mode on.
  static bool revealsPrivateValues();
  void emit(LogLevel level, std::string message) const;

  static constexpr std::string_view redacted = "<private>";
  LogCategory category_;
};

namespace Log {
inline constexpr std::string_view subsystem = "com.velmora.app";

const Logger& app();
const Logger& settings();
const Logger& state();
const Logger& http();
const Logger& plaud();
const Logger& auth();
const Logger& archive();
const Logger& sync();
const Logger& scribe();
const Logger& transcribe();
const Logger& models();
const Logger& speech();
const Logger& record();
const Logger& update();
const Logger& storage();

// The command a user pastes into a terminal to read the last hour of logs.
const std::string& showCommand();

// Replaces where lines go (tests capture lines this way); an empty function
// restores the default. Returns the previous sink.
using Sink = std::function<void(const LogLine&)>;
Sink setSink(Sink sink);
} // namespace Log

} // namespace velmora

#pragma once

#include "core/foundation/Log.h"

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::test {

// Collects the log lines written, from any thread, while it lives.
class LogCapture {
public:
  LogCapture() {
    previous_ = Log::setSink([this](const LogLine& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    });
  }
  ~LogCapture() { Log::setSink(previous_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogLine> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::vector<std::string> messages() const {
    std::vector<std::string> texts;
    for (const auto& line : lines()) texts.push_back(line.message);
    return texts;
  }
  // The lines that begin with `prefix`.
  std::vector<LogLine> starting(std::string_view prefix) const {
    std::vector<LogLine> found;
    for (const auto& line : lines())
      if (std::string_view(line.message).substr(0, prefix.size()) == prefix) found.push_back(line);
    return found;
  }
  // Whether a line is exactly `message`.
  bool has(std::string_view message) const {
    for (const auto& line : lines())
      if (line.message == message) return true;
    return false;
  }
  // Whether a line holds `text` anywhere.
  bool contains(std::string_view text) const {
    for (const auto& line : lines())
      if (line.message.find(text) != std::string::npos) return true;
    return false;
  }

private:
  mutable std::mutex mutex_;
  std::vector<LogLine> lines_;
  Log::Sink previous_;
};

} // namespace velmora::test

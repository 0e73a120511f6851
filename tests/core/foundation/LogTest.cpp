/*
 * Checks what reaches a log sink: the message after private arguments are masked, the category and
 * the level. The fixture swaps in a sink that appends each line to a vector under a mutex, and the
 * tests read that vector through a copying accessor. The sink and VELMORA_DEBUG belong to the
 * whole process, so set-up replaces both and tear-down restores them. One test removes the sink to
 * follow a line to standard error instead.
 */
#include "core/foundation/Log.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace velmora {
namespace {

// Captures the lines written while it lives and puts back the previous sink
// and the previous value of VELMORA_DEBUG afterwards.
class LogTest : public testing::Test {
protected:
  void SetUp() override {
    // The value is copied into a string before unsetenv, because the pointer from getenv need not
    // stay valid once the environment changes.
    if (const char* value = std::getenv("VELMORA_DEBUG")) savedDebug_ = value;
    unsetenv("VELMORA_DEBUG");
    // The lambda holds a pointer to this fixture, so it must be uninstalled before the fixture is
    // destroyed; TearDown does that.
    previousSink_ = Log::setSink([this](const LogLine& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    });
  }
  void TearDown() override {
    Log::setSink(previousSink_);
    if (savedDebug_)
      setenv("VELMORA_DEBUG", savedDebug_->c_str(), 1);
    else
      unsetenv("VELMORA_DEBUG");
  }

  // Returns a copy made under the lock, so a test can inspect it while the sink remains installed.
  std::vector<LogLine> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // ASSERT_EQ cannot be used in a function that returns a value, so the empty case is handled by
  // hand to avoid calling back() on an empty vector.
  std::string onlyMessage() {
    const auto captured = lines();
    EXPECT_EQ(captured.size(), 1u);
    return captured.empty() ? "" : captured.back().message;
  }

private:
  std::optional<std::string> savedDebug_;
  Log::Sink previousSink_;
  std::mutex mutex_;
  std::vector<LogLine> lines_;
};

TEST_F(LogTest, OnlyPublicValuesShowByDefault) {
  const std::string error = "cannot write state.json: disk full";
  // The error text carries no marker and is still masked like priv(48000): a plain string argument
  // counts as private unless pub wraps it.
  Log::archive().error("{}: failed after {} attempts ({}, {})", pub("rec-1"), pub(3), priv(48000), error);
  EXPECT_EQ(onlyMessage(), "rec-1: failed after 3 attempts (<private>, <private>)");
}

TEST_F(LogTest, OnlyTheValueOneRevealsPrivateValues) {
  struct Case {
    const char* debug;
    std::string message;
  };
  // Only the exact text 1 reveals private values; a leading space, the word true or an empty value
  // leaves them masked.
  const Case cases[] = {
      {"1", "id 7 48000 denied"},
      {"true", "id 7 <private> <private>"},
      {" 1", "id 7 <private> <private>"},
      {"", "id 7 <private> <private>"},
  };
  const std::string error = "denied";
  for (const auto& c : cases) {
    // The variable changes between calls within one process, so the logger must not hold on to the
    // first value it saw.
    setenv("VELMORA_DEBUG", c.debug, 1);
    Log::record().info("id {} {} {}", pub(7), priv(48000), error);
    EXPECT_EQ(lines().back().message, c.message) << '"' << c.debug << '"';
  }
}

TEST_F(LogTest, EachLoggerWritesItsCategoryAtTheLevelAsked) {
  // The pairs hold references, so the loggers themselves are used and not copies of them.
  const std::pair<const Logger&, std::string_view> loggers[] = {
      {Log::app(), "app"},         {Log::settings(), "settings"},
      {Log::state(), "state"},     {Log::http(), "http"},
      {Log::plaud(), "plaud"},     {Log::auth(), "auth"},
      {Log::archive(), "archive"}, {Log::sync(), "sync"},
      {Log::scribe(), "scribe"},   {Log::transcribe(), "transcribe"},
      {Log::models(), "models"},   {Log::speech(), "speech"},
      {Log::record(), "record"},   {Log::update(), "update"},
      {Log::storage(), "storage"},
  };
  for (const auto& [logger, name] : loggers) logger.notice("line");
  const auto captured = lines();
  // This must be an assertion that stops the test, since the loop below indexes loggers by the
  // position of the captured line.
  ASSERT_EQ(captured.size(), std::size(loggers));
  for (std::size_t index = 0; index < captured.size(); ++index) {
    EXPECT_EQ(logCategoryName(captured[index].category), loggers[index].second);
    EXPECT_EQ(captured[index].level, LogLevel::notice);
  }

  Log::http().debug("d");
  Log::http().info("i");
  Log::http().error("e");
  const auto levels = lines();
  // The fifteen notice lines are still in the vector, so the three new ones are addressed from its
  // end.
  EXPECT_EQ(levels[levels.size() - 3].level, LogLevel::debug);
  EXPECT_EQ(levels[levels.size() - 2].level, LogLevel::info);
  EXPECT_EQ(levels[levels.size() - 1].level, LogLevel::error);
}

TEST_F(LogTest, ThreadsShareOneLoggerAndLoseNoLine) {
  constexpr int threadCount = 8;
  constexpr int linesPerThread = 50;
  // Sized before the threads start, so each thread writes only its own element and needs no lock.
  std::vector<const Logger*> seen(threadCount);
  std::vector<std::thread> threads;
  for (int thread = 0; thread < threadCount; ++thread)
    threads.emplace_back([&seen, thread] {
      seen[static_cast<std::size_t>(thread)] = &Log::storage();
      for (int line = 0; line < linesPerThread; ++line) Log::storage().info("{} {}", pub(thread), pub(line));
    });
  for (auto& thread : threads) thread.join();
  for (const auto* logger : seen) EXPECT_EQ(logger, &Log::storage());
  // 8 threads with 50 lines each must leave 400 lines; the joins above ensure that writing has
  // ended.
  EXPECT_EQ(lines().size(), static_cast<std::size_t>(threadCount * linesPerThread));
}

TEST_F(LogTest, SetSinkHandsBackTheOneItReplaces) {
  std::vector<std::string> other;
  auto fixtureSink = Log::setSink([&other](const LogLine& line) { other.push_back(line.message); });
  Log::sync().info("to the other sink");
  // Puts the fixture's sink back and receives the lambda installed above. Calling that directly
  // still appends to other, which shows that a working sink was handed back.
  auto otherSink = Log::setSink(fixtureSink);
  otherSink(LogLine{LogCategory::sync, LogLevel::info, "handed back"});
  Log::sync().info("to the fixture again");
  EXPECT_EQ(other, std::vector<std::string>({"to the other sink", "handed back"}));
  EXPECT_EQ(onlyMessage(), "to the fixture again");
}

TEST_F(LogTest, WithoutJournalALineGoesToStandardError) {
  // The expectation on standard error only holds where no journal socket exists to take the line.
  if (access("/run/systemd/journal/socket", F_OK) == 0) GTEST_SKIP() << "a journal is present here";
  // An empty sink selects the built-in destination. The sink saved in SetUp is untouched, so
  // TearDown still restores it.
  Log::setSink({});
  testing::internal::CaptureStderr();
  Log::update().error("{}: check failed: {}", pub("1.4.0"), std::string("secret"));
  const std::string written = testing::internal::GetCapturedStderr();
  EXPECT_EQ(written, "com.velmora.app[update] error: 1.4.0: check failed: <private>\n");
}

TEST(LogCommandTest, NamesTheSubsystem) {
  EXPECT_EQ(Log::subsystem, "com.velmora.app");
  EXPECT_EQ(Log::showCommand(), "journalctl -t com.velmora.app --since -1h");
}

} // namespace
} // namespace velmora

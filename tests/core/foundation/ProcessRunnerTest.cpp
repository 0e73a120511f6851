/*
 * Runs real child processes to check exit status, captured output, argument passing and failures
 * to start. Shell scripts go through one helper, while the start failures call ProcessRunner
 * directly with commands that cannot run. A child that starts yields a ProcessResult whatever its
 * status; one that does not start raises FileSystemError.
 */
#include "core/foundation/ProcessRunner.h"
#include "core/foundation/FileSystemError.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace velmora {
namespace {

using namespace std::string_literals;

ProcessResult runScript(const std::string& script, std::vector<std::string> arguments = {}) {
  // The shell takes the word after the script as $0, so the extra sh keeps the caller's first
  // argument at $1 and inside "$@".
  arguments.insert(arguments.begin(), {"-c", script, "sh"});
  return ProcessRunner().run({"/bin/sh", std::move(arguments)});
}

TEST(ProcessRunnerTest, ReportsStatusAndBothStreams) {
  struct Case {
    std::string script;
    ProcessResult expected;
  };
  // Output that is not UTF-8 is repaired: the byte 377 becomes one replacement character, and 300
  // 257 becomes two.
  const Case cases[] = {
      {"exit 0", {0, "", ""}},
      {"echo out; echo err >&2; exit 3", {3, "out\n", "err\n"}},
      {"printf 'a\\377b'; printf '\\300\\257' >&2", {0, "a\uFFFDb", "\uFFFD\uFFFD"}},
      {"cat; echo read everything", {0, "read everything\n", ""}}, // standard input is empty
      {"kill -9 $$", {-1, "", ""}},                                // no exit status to report
  };
  for (const auto& c : cases) {
    const auto result = runScript(c.script);
    EXPECT_EQ(result, c.expected) << c.script;
    EXPECT_EQ(result.succeeded(), c.expected.exitCode == 0) << c.script;
  }
}

TEST(ProcessRunnerTest, PassesArgumentsUnchangedWithoutAShell) {
  // The empty argument must survive as the empty field between two bars, and $HOME must arrive
  // unexpanded.
  const auto result = runScript("printf '%s|' \"$@\"", {"a b", "$HOME", "", "'quoted'", "\u00E9"});
  EXPECT_EQ(result.standardOutput, "a b|$HOME||'quoted'|\u00E9|");
}

// Far more than a pipe holds, written to one stream while the other is full:
// reading one stream to its end before the other would never finish.
TEST(ProcessRunnerTest, DrainsBothStreamsAtOnce) {
  const auto result = runScript("head -c 2000000 /dev/zero | tr '\\0' e >&2;"
                                "head -c 3000000 /dev/zero | tr '\\0' o;"
                                "head -c 1000000 /dev/zero | tr '\\0' E >&2");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.standardOutput, std::string(3000000, 'o'));
  // The letters e and E tell the two bursts apart, so this also checks their order.
  EXPECT_EQ(result.standardError, std::string(2000000, 'e') + std::string(1000000, 'E'));
}

TEST(ProcessRunnerTest, FailsWithThePlatformErrorWhenTheProgramCannotStart) {
  struct Case {
    ProcessCommand command;
    int code;
  };
  // In the last row the s suffix keeps the NUL inside the string. Without it the script would end
  // at exit 0 and run normally.
  const Case cases[] = {
      {{"/nonexistent/program", {}}, ENOENT},
      {{"sh", {"-c", "exit 0"}}, ENOENT}, // no search along PATH
      {{"/", {}}, EACCES},
      {{"/bin/sh", {"-c", "exit 0\0rm -rf /"s}}, EINVAL},
  };
  for (const auto& c : cases) {
    try {
      ProcessRunner().run(c.command);
      // Without this line a program that did start would let the test pass.
      ADD_FAILURE() << c.command.description() << " started";
    } catch (const FileSystemError& error) {
      EXPECT_EQ(error.operation(), "posix_spawn");
      EXPECT_EQ(error.code(), c.code) << c.command.description();
    }
  }
}

TEST(ProcessCommandTest, DescriptionJoinsWithoutQuoting) {
  EXPECT_EQ((ProcessCommand{"/bin/echo", {"a b", "c"}}.description()), "/bin/echo a b c");
  EXPECT_EQ((ProcessCommand{"/bin/true", {}}.description()), "/bin/true");
}

} // namespace
} // namespace velmora

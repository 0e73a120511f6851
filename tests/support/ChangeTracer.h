#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace velmora::test {

// Runs a function in a child process whose every change of the file system
// stops it for this process first: the system calls that create, replace,
// move, truncate or remove an entry ("steps"), and those that write bytes
// into a file ("writes"). Counting them lets a test kill the child with
// SIGKILL before any one of them, so that every state a kill can leave
// between two changes is reached, not only those a random delay happens to
// hit; or let any one of them fail, as on a full disk, and the child go on.
// The child's threads and the processes it starts are followed too.
//
// Where the machine refuses to trace (no ptrace, no seccomp), the child runs
// untraced: a kill falls after a delay instead, and no change fails;
// `traced` tells which.
class ChangeTracer {
public:
  enum class Change { step, write };

  // Before which change to kill: the `count`-th of its kind, counted from 1.
  struct KillPlan {
    Change kind = Change::step;
    int count = 1;
    // The delay used in place of the count where nothing can be traced.
    std::chrono::microseconds fallbackDelay{0};
    // With an error number, that change fails with it instead, and the
    // child goes on.
    std::optional<int> failWith = std::nullopt;
  };

  struct End {
    // Killed as planned; otherwise the function returned.
    bool killed = false;
    // The planned change failed as planned.
    bool failed = false;
    // What the function returned, when it did.
    int exitCode = -1;
    // The changes it began, of each kind (where traced).
    int steps = 0;
    int writes = 0;
    bool traced = false;
  };

  // The child's standard error goes to the end of `log`.
  explicit ChangeTracer(std::filesystem::path log) : log_(std::move(log)) {}

  // Runs `body` in the child, which exits with what it returns; kills it as
  // `kill` says, if it gets that far. Fails the running test when the child
  // ends otherwise or takes longer than `patience`.
  End run(const std::function<int()>& body, const std::optional<KillPlan>& kill,
          std::chrono::seconds patience = std::chrono::seconds(120)) const;

private:
  std::filesystem::path log_;
};

} // namespace velmora::test

/*
 * Forks, runs the work in the child and reads the verdict back from its exit status; an exception
 * counts as failure.
 */
#include "speech/ChildProcessCheck.h"

#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora {

bool succeedsInChildProcess(const std::function<bool()>& work) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    bool succeeded = false;
    try {
      succeeded = work();
    } catch (...) {
    }
    // No exit handlers: they belong to the parent.
    _exit(succeeded ? 0 : 1);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  // A child ended by a signal, such as an abort, has no exit code and fails too.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace velmora

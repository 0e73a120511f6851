/*
 * Forks a child that takes the lease and then sleeps until it is killed. One byte over a pipe, 'y'
 * or 'n', tells the parent the outcome, so the constructor returns only once the lease is held.
 */
#include "support/LeasedFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace velmora::test {

namespace {

// Runs in the forked child: only calls that are safe after a fork.
[[noreturn]] void holdLease(const char* file, int ready) {
  ::signal(SIGIO, SIG_IGN);
  // Stays open until the child dies, because closing it would end the lease.
  const int descriptor = ::open(file, O_RDWR | O_CLOEXEC);
  const char answer = descriptor >= 0 && ::fcntl(descriptor, F_SETLEASE, F_WRLCK) == 0 ? 'y' : 'n';
  if (::write(ready, &answer, 1) != 1 || answer != 'y') ::_exit(1);
  ::close(ready);
  while (true) ::pause();
}

} // namespace

LeasedFile::LeasedFile(const std::filesystem::path& file) {
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  holder_ = ::fork();
  if (holder_ < 0) throw std::runtime_error("fork failed");
  if (holder_ == 0) holdLease(file.c_str(), pipe[1]);
  ::close(pipe[1]);
  char answer = 'n';
  // Waits for the child's byte; if the child dies first, its pipe end closes and read returns 0.
  const auto got = ::read(pipe[0], &answer, 1);
  ::close(pipe[0]);
  // A throwing constructor runs no destructor, so the child is killed and reaped here.
  if (got != 1 || answer != 'y') {
    ::kill(holder_, SIGKILL);
    ::waitpid(holder_, nullptr, 0);
    throw std::runtime_error("no write lease on " + file.string());
  }
}

LeasedFile::~LeasedFile() {
  ::kill(holder_, SIGKILL);
  ::waitpid(holder_, nullptr, 0);
}

} // namespace velmora::test

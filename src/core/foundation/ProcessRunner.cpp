#include "core/foundation/ProcessRunner.h"

#include "core/foundation/FileDescriptor.h"
#include "core/foundation/FileSystemError.h"
#include "core/foundation/Unicode.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>

namespace velmora {

namespace {

struct Pipe {
  FileDescriptor readEnd;
  FileDescriptor writeEnd;
};

// Close-on-exec, so that a program started at the same time by another
// thread does not inherit this pipe and keep it open past our child's end.
Pipe makePipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw FileSystemError("pipe2", errno);
  return {FileDescriptor(fds[0]), FileDescriptor(fds[1])};
}

void checkSpawnSetup(int code) {
  if (code != 0) throw FileSystemError("posix_spawn", code);
}

class SpawnFileActions {
public:
  SpawnFileActions() { checkSpawnSetup(posix_spawn_file_actions_init(&actions_)); }
  ~SpawnFileActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;

  void openNullDeviceAsInput() {
    checkSpawnSetup(posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0));
  }
  void duplicate(int fd, int target) {
    checkSpawnSetup(posix_spawn_file_actions_adddup2(&actions_, fd, target));
  }
  const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
  posix_spawn_file_actions_t actions_;
};

// The child starts with no blocked signals and the default action for
// SIGPIPE, whatever the calling thread has set for itself.
class SpawnAttributes {
public:
  SpawnAttributes() {
    checkSpawnSetup(posix_spawnattr_init(&attributes_));
    sigset_t none;
    sigemptyset(&none);
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    checkSpawnSetup(posix_spawnattr_setsigmask(&attributes_, &none));
    checkSpawnSetup(posix_spawnattr_setsigdefault(&attributes_, &pipeSignal));
    checkSpawnSetup(posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  const posix_spawnattr_t* get() const { return &attributes_; }

private:
  posix_spawnattr_t attributes_;
};

bool containsNul(const std::string& text) { return text.find('\0') != std::string::npos; }

pid_t spawn(const ProcessCommand& command, const FileDescriptor& output, const FileDescriptor& errors) {
  const std::string path = command.executable.string();
  // A NUL would silently cut the path or an argument short and so run
  // something other than what was asked.
  if (containsNul(path) || std::any_of(command.arguments.begin(), command.arguments.end(), containsNul))
    throw FileSystemError("posix_spawn", EINVAL);

  std::vector<char*> argv;
  argv.reserve(command.arguments.size() + 2);
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& argument : command.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  SpawnFileActions actions;
  actions.openNullDeviceAsInput();
  actions.duplicate(output.get(), STDOUT_FILENO);
  actions.duplicate(errors.get(), STDERR_FILENO);
  SpawnAttributes attributes;

  pid_t pid = 0;
  const int code = posix_spawn(&pid, path.c_str(), actions.get(), attributes.get(), argv.data(), environ);
  if (code != 0) throw FileSystemError("posix_spawn", code);
  return pid;
}

struct Stream {
  FileDescriptor& fd;
  std::string& bytes;
};

// Reads what is there; closes the descriptor at end of file.
void readAvailable(Stream& stream) {
  std::array<char, 65536> buffer;
  const ssize_t count = ::read(stream.fd.get(), buffer.data(), buffer.size());
  if (count > 0) {
    stream.bytes.append(buffer.data(), static_cast<std::size_t>(count));
  } else if (count == 0) {
    stream.fd.reset();
  } else if (errno != EINTR && errno != EAGAIN) {
    throw FileSystemError("read", errno);
  }
}

// Both pipes are drained together: a child that fills one pipe while we
// wait on the other would otherwise block for ever.
void readToEnd(Stream output, Stream errors) {
  std::array<Stream*, 2> streams{&output, &errors};
  while (output.fd.isOpen() || errors.fd.isOpen()) {
    std::array<pollfd, 2> polled{};
    for (std::size_t index = 0; index < streams.size(); ++index)
      polled[index] = {streams[index]->fd.get(), POLLIN, 0}; // a closed one (-1) is skipped by poll
    if (::poll(polled.data(), polled.size(), -1) < 0) {
      if (errno == EINTR) continue;
      throw FileSystemError("poll", errno);
    }
    for (std::size_t index = 0; index < streams.size(); ++index)
      if (polled[index].revents != 0) readAvailable(*streams[index]);
  }
}

// The exit status, or -1 when none is reported: the child was ended by a
// signal, or was reaped elsewhere (SIGCHLD ignored by the process).
std::int32_t waitForExit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

ProcessResult ProcessRunner::run(const ProcessCommand& command) {
  Pipe output = makePipe();
  Pipe errors = makePipe();
  const pid_t pid = spawn(command, output.writeEnd, errors.writeEnd);
  // Only the child may hold the write ends, or the reads never see their end.
  output.writeEnd.reset();
  errors.writeEnd.reset();

  std::string outputBytes;
  std::string errorBytes;
  try {
    readToEnd({output.readEnd, outputBytes}, {errors.readEnd, errorBytes});
  } catch (...) {
    // Closing our ends lets a child still writing end with SIGPIPE; it is
    // reaped before the failure goes on.
    output.readEnd.reset();
    errors.readEnd.reset();
    waitForExit(pid);
    throw;
  }

  ProcessResult result;
  result.exitCode = waitForExit(pid);
  result.standardOutput = Unicode::repairUtf8(outputBytes);
  result.standardError = Unicode::repairUtf8(errorBytes);
  return result;
}

} // namespace velmora

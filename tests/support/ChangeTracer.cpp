/*
 * Forks a child that runs a function under a seccomp filter, and follows it with ptrace from the
 * calling thread. The child waits at a pipe until the parent has tried to attach and says whether
 * it could; only then does it install the filter and start the function. Each filtered call then
 * stops the child before the call runs, and the parent's wait loop counts it, lets it go on, makes
 * it fail or kills the process group. A watchdog thread bounds the whole run, and the final wait
 * status decides what End reports.
 */
#include "support/ChangeTracer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace velmora::test {

namespace {

// What the filter hands the tracer with each stop: the kind of change.
constexpr std::uint16_t stepData = 1;
// The filter puts this number in the low 16 bits of its verdict, and PTRACE_GETEVENTMSG gives it
// back at the stop.
constexpr std::uint16_t writeData = 2;

#if defined(__x86_64__)
constexpr bool canTrace = true;

// Stops at every call that changes the file system; every other call runs.
std::vector<sock_filter> changeFilter() {
  const auto load = [](std::uint32_t offset) {
    return sock_filter BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset);
  };
  const auto trace = [](std::uint16_t data) {
    return sock_filter BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE | data);
  };
  const sock_filter allow = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
  const auto number = offsetof(seccomp_data, nr);
  // Arguments are 64 bits wide but the filter loads 32; on little-endian x86-64 this offset
  // reaches the low half, enough for descriptors and open flags.
  const auto argument = [](int index) { return offsetof(seccomp_data, args) + 8 * index; };

  // Call numbers mean something only for one architecture, so this is checked first: a match jumps
  // over `allow` to load the number, and any other architecture is let through.
  std::vector<sock_filter> program{load(offsetof(seccomp_data, arch)),
                                   BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0), allow,
                                   load(number)};
  for (const long call : {SYS_rename, SYS_renameat, SYS_renameat2, SYS_unlink, SYS_unlinkat, SYS_rmdir,
                          SYS_mkdir, SYS_mkdirat, SYS_link, SYS_linkat, SYS_symlink, SYS_symlinkat,
                          SYS_truncate, SYS_ftruncate, SYS_fallocate, SYS_creat, SYS_mknod, SYS_mknodat}) {
    // The last two operands say how many instructions to skip on a match and on a mismatch: a
    // match falls into the trace verdict, a mismatch skips it to the next comparison.
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(call), 0, 1));
    program.push_back(trace(stepData));
  }
  // Bytes into a file: not into the standard streams, where the log goes.
  for (const long call :
       {SYS_write, SYS_pwrite64, SYS_writev, SYS_pwritev, SYS_pwritev2, SYS_copy_file_range, SYS_sendfile}) {
    // A mismatch skips the whole block of four. That matters because the block loads an argument
    // over the call number, so it must end in a verdict and never fall into the next comparison.
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(call), 0, 4));
    program.push_back(load(static_cast<std::uint32_t>(argument(0))));
    // Descriptors 0 to 2 skip the trace verdict and are allowed; 3 and above stop.
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, STDERR_FILENO, 0, 1));
    program.push_back(trace(writeData));
    program.push_back(allow);
  }
  // An open that may create or empty a file; the flags are the second
  // argument of open, the third of openat.
  constexpr std::uint32_t writing = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC;
  for (const auto& [call, flags] : {std::pair{SYS_open, 1}, std::pair{SYS_openat, 2}}) {
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(call), 0, 4));
    program.push_back(load(static_cast<std::uint32_t>(argument(flags))));
    // JSET matches when any of the bits is set. O_RDONLY is 0, so a plain read-only open has none
    // of them and runs without a stop.
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, writing, 0, 1));
    program.push_back(trace(stepData));
    program.push_back(allow);
  }
  program.push_back(allow);
  return program;
}

// Skips the call the thread is stopped at, which then returns `error`.
bool failChange(pid_t thread, int error) {
  user_regs_struct registers{};
  if (::ptrace(PTRACE_GETREGS, thread, nullptr, &registers) != 0) return false;
  // Call number -1 matches no system call, so the kernel runs nothing and leaves rax as set here.
  // The C library turns a negative value into errno: for ENOSPC (28), rax is -28 and the caller
  // sees -1 with errno 28.
  registers.orig_rax = static_cast<unsigned long long>(-1);
  registers.rax = static_cast<unsigned long long>(-error);
  return ::ptrace(PTRACE_SETREGS, thread, nullptr, &registers) == 0;
}

bool installFilter() {
  auto program = changeFilter();
  const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
  // Without no_new_privs the kernel refuses a filter from an unprivileged process, so the order of
  // the two calls matters.
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}
#else
constexpr bool canTrace = false;
bool failChange(pid_t, int) { return false; }
bool installFilter() { return false; }
#endif

// TRACESECCOMP is what turns the filter's verdict into a stop; the clone and fork options attach
// new threads and processes by themselves, and EXITKILL ends them all if the test program dies.
constexpr long traceOptions = PTRACE_O_TRACESECCOMP | PTRACE_O_TRACECLONE | PTRACE_O_TRACEFORK |
                              PTRACE_O_TRACEVFORK | PTRACE_O_EXITKILL;

// Kills the child's process group when the child takes longer than allowed.
class Watchdog {
public:
  Watchdog(pid_t group, std::chrono::seconds patience)
      : thread_([this, group, patience] {
          std::unique_lock lock(mutex_);
          if (!ended_.wait_for(lock, patience, [this] { return done_; })) {
            // Set under the lock and before the kill, so once the wait loop has seen the child die
            // of it, expired() already returns true.
            expired_ = true;
            ::kill(-group, SIGKILL);
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    ended_.notify_all();
    thread_.join();
  }
  bool expired() {
    std::lock_guard lock(mutex_);
    return expired_;
  }

private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  bool expired_ = false;
  // Declared last, so the mutex, condition and flags exist before the thread starts using them.
  std::thread thread_;
};

// How a child ends that never ran the function.
constexpr int exitNoGate = 120;
constexpr int exitNoFilter = 121;
// How a child ends whose function threw.
constexpr int exitThrew = 122;

[[noreturn]] void runChild(int gate, const std::filesystem::path& log, const std::function<int()>& body) {
  ::setpgid(0, 0);
  char traced = 0;
  // Blocks until the parent has attached or given up. If the parent dies first, the read returns 0
  // and the function never runs.
  if (::read(gate, &traced, 1) != 1) ::_exit(exitNoGate);
  ::close(gate);
  // Opened before the filter is installed, so creating the log is not counted as a step. dup2
  // clears close-on-exec on its copy, and programs the child starts keep logging there.
  const int output = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (output >= 0) ::dup2(output, STDERR_FILENO);
  // A filter without its tracer would fail every change: trace or nothing.
  if (traced == 'y' && !installFilter()) ::_exit(exitNoFilter);
  // An exception must not carry the child on into the rest of the test.
  try {
    ::_exit(body());
  } catch (...) {
    ::_exit(exitThrew);
  }
}

} // namespace

ChangeTracer::End ChangeTracer::run(const std::function<int()>& body, const std::optional<KillPlan>& kill,
                                    std::chrono::seconds patience) const {
  int gate[2];
  if (::pipe2(gate, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // Buffered output would otherwise be copied into the child by the fork and could be printed
  // twice.
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::close(gate[1]);
    runChild(gate[0], log_, body);
  }
  ::close(gate[0]);
  ::setpgid(child, child);

  End end;
  end.traced = canTrace && ::ptrace(PTRACE_SEIZE, child, nullptr, traceOptions) == 0;
  const char answer = end.traced ? 'y' : 'n';
  (void)!::write(gate[1], &answer, 1);
  ::close(gate[1]);

  Watchdog watchdog(child, patience);
  const auto started = std::chrono::steady_clock::now();
  bool killing = false;
  int status = 0;
  while (true) {
    // Untraced, a planned kill depends on time alone: poll for the child's end until the delay has
    // passed, then kill. Once `killing` is set the loop falls through to the blocking wait, which
    // collects the child.
    if (!end.traced && kill && !kill->failWith && !killing) {
      const pid_t ended = ::waitpid(child, &status, WNOHANG);
      if (ended == child) break;
      if (std::chrono::steady_clock::now() - started >= kill->fallbackDelay) {
        killing = ::kill(-child, SIGKILL) == 0;
      } else {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      continue;
    }
    // Traced, stops come from any thread or descendant, hence -1, and __WALL includes those made
    // by clone without SIGCHLD.
    const pid_t stopped = ::waitpid(end.traced ? -1 : child, &status, __WALL);
    if (stopped < 0) throw std::runtime_error("waitpid failed");
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      if (stopped == child) break;
      continue;
    }
    if (!WIFSTOPPED(status)) continue;
    // A ptrace event sits above the 16 bits of the ordinary wait status; it is 0 when a signal
    // caused the stop.
    const int event = status >> 16;
    int signal = 0;
    if (event == PTRACE_EVENT_SECCOMP) {
      unsigned long data = 0;
      ::ptrace(PTRACE_GETEVENTMSG, stopped, nullptr, &data);
      const auto kind = data == writeData ? Change::write : Change::step;
      const int count = kind == Change::write ? ++end.writes : ++end.steps;
      // The count has just gone up, so it equals the planned one at a single stop, and a planned
      // failure hits one change only.
      if (!killing && kill && kind == kill->kind && count == kill->count) {
        if (kill->failWith) {
          end.failed = failChange(stopped, *kill->failWith);
        } else {
          // The change it stopped at never happens: the process dies first.
          killing = ::kill(-child, SIGKILL) == 0;
          continue;
        }
      }
    } else if (event == 0 && WSTOPSIG(status) != SIGTRAP) {
      // A real signal is passed on when the thread resumes, or the child would never receive it;
      // event stops and SIGTRAP resume with none.
      signal = WSTOPSIG(status);
    }
    ::ptrace(PTRACE_CONT, stopped, nullptr, signal);
  }

  // Checked first, because the watchdog also ends the child with SIGKILL, which would otherwise be
  // able to pass for the planned kill.
  if (watchdog.expired()) {
    ADD_FAILURE() << "the child did not end within " << patience.count() << " s";
  } else if (killing && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
    end.killed = true;
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == exitThrew) {
    ADD_FAILURE() << "the child's function threw";
  } else if (WIFEXITED(status)) {
    end.exitCode = WEXITSTATUS(status);
  } else {
    ADD_FAILURE() << "the child ended with status " << status;
  }
  return end;
}

} // namespace velmora::test

// Starts the real application offscreen on an empty archive and on archives
// of 1,000 and 10,000 recordings and, as the reference, the smallest
// application of the same kind: a Qt Quick Controls application window under
// QApplication whose list view shows as many rows in item delegates (this
// program run with "--reference <rows>"). Rounds of the two alternate, so
// that a change in the machine's load falls on both. Each is left until it
// idles: no processor time for a while. Its processor time up to then (all
// threads, user and system) and its resident memory are compared, the
// cheapest round of each. The first round keeps the archive's scan in the
// application's scan index, as any run does, and the later rounds start
// from it, as a user's next launch does. The launch's cost per recording
// beyond the empty launch is set against one archive scan's per recording,
// timed here as bench_archive_scan times it (warm, on one thread). Then the
// opening of the recordings list after a launch (the rows of the archive as
// the application loads them, sharing the launch's scan) is timed against
// that scan. At 10,000 the application is also left alone after it idled,
// until it has let its archive scan go (some five minutes), and its memory
// read then. Last line: "ratio <application's processor time to idle / the
// reference's, at 10,000 recordings>". An argument names another build of
// the application to start instead.

#include "ArchiveFixture.h"

#include "core/archive/ArchiveScanCache.h"
#include "core/settings/Config.h"
#include "core/status/ArchiveLooksCache.h"
#include "core/status/RecordingList.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QStringListModel>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace velmora;
using namespace velmora::bench;
using namespace std::chrono_literals;

constexpr int rounds = 5;
// Idle: no processor time for this long.
constexpr auto quietSpell = 1500ms;
constexpr auto patience = 180s;

// The application measured against: its rows in a list view of a Controls
// window, under the same kind of application object.
int referenceWindow(int argc, char** argv, int rows) {
  QApplication application(argc, argv);
  QStringList titles;
  titles.reserve(rows);
  for (int row = 0; row < rows; ++row) titles.append(QStringLiteral("Weekly sync %1").arg(row));
  QStringListModel model(titles);
  QQmlApplicationEngine engine;
  engine.rootContext()->setContextProperty(QStringLiteral("rows"), &model);
  engine.loadData(R"(
    import QtQuick
    import QtQuick.Controls
    ApplicationWindow {
      visible: true; width: 1000; height: 700; title: "Recordings"
      ListView {
        anchors.fill: parent; model: rows
        delegate: ItemDelegate { width: ListView.view.width; text: display }
      }
    })");
  if (engine.rootObjects().isEmpty()) return 1;
  return QApplication::exec();
}

// The process's state letter and its processor time in clock ticks.
struct ProcessStat {
  char state = '?';
  std::int64_t ticks = 0;
};

ProcessStat processStat(pid_t child) {
  std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The fields after the command's closing parenthesis: the state first,
  // utime and stime the 12th and 13th.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  ProcessStat found;
  for (int index = 1; index <= 13 && fields >> field; ++index) {
    if (index == 1) found.state = field[0];
    if (index == 12 || index == 13) found.ticks += std::stoll(field);
  }
  return found;
}

double residentMegabytes(pid_t child) {
  std::ifstream status("/proc/" + std::to_string(child) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

struct Run {
  Cost cost;
  double rssMB = 1e9;

  // The cheapest of the rounds is the least disturbed.
  void keepBest(const Run& other) {
    cost.keepBest(other.cost);
    rssMB = std::min(rssMB, other.rssMB);
  }
};

// How a child that was reaped ended: its exit status or the signal that ended it.
std::string endingOf(int status) {
  if (WIFSIGNALED(status)) return std::string("signal ") + ::strsignal(WTERMSIG(status));
  return "exit status " + std::to_string(WEXITSTATUS(status));
}

// The last part of a child's error output, which tells why it ended.
std::string tailOf(const std::filesystem::path& file) {
  constexpr std::size_t kept = 4096;
  const auto output = test::readFile(file);
  if (output.empty()) return "(no error output)";
  return output.substr(output.size() > kept ? output.size() - kept : 0);
}

// Starts the program with its error output in `errorOutput`, waits until it
// idles and then `leftAlone` more, reads its memory, ends it and takes its
// processor time from the kernel. One that ends by itself first fails the
// benchmark with how it ended and the end of its error output.
Run runToIdle(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
              const std::filesystem::path& errorOutput, std::chrono::seconds leftAlone = 0s) {
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& variable : environment) envp.push_back(const_cast<char*>(variable.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t child = 0;
  const auto start = std::chrono::steady_clock::now();
  const int failed = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) throw std::runtime_error("cannot start " + arguments[0]);

  auto last = processStat(child).ticks;
  auto quietSince = std::chrono::steady_clock::now();
  auto idleAt = quietSince;
  while (true) {
    std::this_thread::sleep_for(50ms);
    const auto now = std::chrono::steady_clock::now();
    if (now - start > patience) throw std::runtime_error(arguments[0] + " never idled");
    const auto stat = processStat(child);
    if (stat.state == 'Z') {
      int status = 0;
      ::waitpid(child, &status, 0);
      throw std::runtime_error(arguments[0] + " ended before it idled, with " + endingOf(status) +
                               "; the end of its error output:\n" + tailOf(errorOutput));
    }
    // One waiting for a processor on a busy machine is not idle.
    if (stat.ticks != last || stat.state == 'R') {
      last = stat.ticks;
      quietSince = now;
    } else if (now - quietSince >= quietSpell) {
      idleAt = quietSince;
      break;
    }
  }
  std::this_thread::sleep_for(leftAlone);
  Run run;
  run.rssMB = residentMegabytes(child);
  ::kill(child, SIGKILL);
  int status = 0;
  rusage usage{};
  if (::wait4(child, &status, 0, &usage) != child) throw std::runtime_error("lost the child");
  run.cost = {std::chrono::duration<double>(idleAt - start).count(), seconds(usage.ru_utime),
              seconds(usage.ru_stime)};
  return run;
}

std::vector<std::string> childEnvironment(const std::filesystem::path& folder) {
  const auto replaced = [](std::string_view variable) {
    constexpr std::string_view names[] = {
        "HOME=", "VELMORA_", "XDG_", "QT_QPA_PLATFORM=", "DBUS_SESSION_BUS_ADDRESS=", "ASAN_OPTIONS="};
    return std::any_of(std::begin(names), std::end(names),
                       [&](std::string_view name) { return variable.starts_with(name); });
  };
  std::vector<std::string> environment;
  for (char** variable = environ; *variable; ++variable)
    if (!replaced(*variable)) environment.emplace_back(*variable);
  const std::vector<std::string> own = {
      "HOME=" + folder.string(), "VELMORA_HOME=" + (folder / "home").string(),
      "XDG_CONFIG_HOME=" + (folder / "config").string(), "XDG_RUNTIME_DIR=" + (folder / "runtime").string(),
      "VELMORA_SCHEDULER=0", "VELMORA_UPDATES=0", "QT_QPA_PLATFORM=offscreen",
      // No session bus: no other instance to hand over to.
      "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent", "ASAN_OPTIONS=detect_leaks=0"};
  environment.insert(environment.end(), own.begin(), own.end());
  return environment;
}

// The application's and the reference's cheapest rounds, which alternate.
struct Launches {
  Run app;
  Run reference;
};

Launches bestLaunches(const std::vector<std::string>& app, const std::vector<std::string>& reference,
                      const std::vector<std::string>& environment, const std::filesystem::path& errorOutput) {
  Launches best;
  for (int round = 0; round < rounds; ++round) {
    best.app.keepBest(runToIdle(app, environment, errorOutput));
    best.reference.keepBest(runToIdle(reference, environment, errorOutput));
  }
  return best;
}

void printRun(const char* name, const Run& run) {
  std::printf("  %s: %.0f ms processor (%.0f user, %.0f system) to idle after %.0f ms; %.1f MB resident\n",
              name, run.cost.processor() * 1e3, run.cost.user * 1e3, run.cost.system * 1e3,
              run.cost.wall * 1e3, run.rssMB);
}

// One archive scan, warm and on this thread, and the first opening of the
// list after a launch against it. Returns the scan's processor time.
double scanAndListOpening(const std::filesystem::path& folder, int recordings) {
  const auto config = Config::defaults(folder, folder / "home");
  const Archive archive(config.paths.archive, "UTC");
  ArchiveScanCache scans;
  scans.scan(archive);
  const auto now = at("2025-06-01T12:00:00Z");
  std::size_t rows = 0;
  Cost listBest;
  Cost scanBest;
  for (int round = 0; round < 5; ++round) {
    listBest.keepBest(threadCost([&] { rows = RecordingList::load(config, "UTC", now, {}, scans).size(); }));
    scanBest.keepBest(threadCost([&] { archive.scan(); }));
  }
  if (rows != static_cast<std::size_t>(recordings))
    throw std::runtime_error("the list shows " + std::to_string(rows) + " rows");
  std::printf("at %d recordings, on one thread:\n", recordings);
  print("  one archive scan", scanBest, recordings);
  print("  list opening", listBest, recordings);
  std::printf("  list / scan %.2f\n", listBest.processor() / scanBest.processor());
  return scanBest.processor();
}

} // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--reference") == 0)
    return referenceWindow(argc, argv, std::stoi(argv[2]));
  // Another build of the application may be named, to compare builds.
  const std::string program = argc == 2 ? argv[1] : VELMORA_EXECUTABLE;

  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  constexpr int largest = 10'000;
  double emptyLaunch = 0;
  double largestLaunch = 0;
  double launchRatio = 0;
  double scan = 0;
  for (const int recordings : {0, 1'000, largest}) {
    test::TempDir folder;
    for (const auto* made : {"home", "config", "runtime", "Velmora"})
      std::filesystem::create_directories(folder / made);
    std::filesystem::permissions(folder / "runtime", std::filesystem::perms::owner_all);
    std::printf("making %d recordings in %s\n", recordings, folder.path().c_str());
    // Each with its transcript and a raw transcript of one speaker, so that it is listed.
    makeArchive(
        Archive(folder / "Velmora", "UTC"), recordings,
        {{"transcript.md", "# Weekly sync\n"},
         {".transcript.json",
          R"({"language_code":"en","text":"hi","words":[{"text":"hi","type":"word","start":0,"end":1,"speaker_id":"speaker_0"}]})"}});
    // A real archive was written long before the launch.
    std::this_thread::sleep_for(ArchiveScanCache::settleTime);

    const auto best = bestLaunches({program}, {self, "--reference", std::to_string(recordings)},
                                   childEnvironment(folder.path()), folder / "errors.log");
    std::printf("launch with %d recordings, cheapest of %d alternating rounds:\n", recordings, rounds);
    printRun("velmora", best.app);
    printRun("reference window", best.reference);
    launchRatio = best.app.cost.processor() / best.reference.cost.processor();
    std::printf("  processor %.2f, resident memory %.2f\n", launchRatio,
                best.app.rssMB / best.reference.rssMB);
    if (recordings == 0) emptyLaunch = best.app.cost.processor();
    if (recordings == largest) {
      largestLaunch = best.app.cost.processor();
      // An application left alone lets its archive scan go once the status's
      // looks at the files have expired.
      const auto leftAlone = ArchiveLooksCache::maxAge + 30s;
      const auto alone =
          runToIdle({program}, childEnvironment(folder.path()), folder / "errors.log", leftAlone);
      std::printf("  velmora left alone %lld s more: %.1f MB resident, %.2f the reference's\n",
                  static_cast<long long>(leftAlone.count()), alone.rssMB, alone.rssMB / best.reference.rssMB);
      scan = scanAndListOpening(folder.path(), recordings);
    }
  }
  const double marginal = (largestLaunch - emptyLaunch) / largest;
  std::printf("launch cost per recording beyond the empty launch: %.1f us processor, %.2f archive scans\n",
              marginal * 1e6, marginal / (scan / largest));
  std::printf("ratio %.2f\n", launchRatio);
  return 0;
}

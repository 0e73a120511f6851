// Starts the real application offscreen on an empty archive and on archives
// of 1,000, 10,000 and 50,000 recordings and, as the reference, the smallest
// application of the same kind: a Qt Quick Controls application window under
// QApplication whose list view shows as many two-line rows in item delegates
// (this program run with "--reference <rows> <list|overview>"), opened on its
// list or on a page with one button, named as the sidebar's row, that opens it. Rounds of the two alternate,
// so that a change in the machine's load falls on both, and each figure is
// given as the minimum, median and maximum of the rounds. A probe loaded
// into both (bench/probes/FirstRowsProbe) reports the first frame whose list
// rows are drawn. Each figure spans the same for both programs. Four
// launches of each:
// - list: the application with its Recordings pane opened at once (the
//   probe clicks the sidebar's row as soon as there is one), the reference
//   opened on its list: the time from exec to the first frame with rows;
// - later: both opened on their overview, the list opened by a click on
//   Recordings 3 s after the start: the time from the click to the first
//   frame with rows;
// - overview: both left on their overview;
// - scroll: both opened on their list as in "list", then the list scrolled
//   from top to bottom one page a frame: the pages whose frame ended more
//   than a frame (16.7 ms) after the last, and the processor time (all
//   threads) per page.
// Each is left until it idles (no processor time for a while); its processor
// time up to then (all threads, user and system) and its resident memory are
// compared too. Then the application's list load is timed against one warm
// archive scan, on one thread. Last line: "ratio <application's processor
// time to idle / the reference's, list open, at 10,000 recordings>" (medians).
// An argument names another build of the application to start instead;
// "--before <build>" names an earlier build to start in the same rounds,
// beside it, and "--rounds <n>" how many rounds.

#include "ArchiveFixture.h"

#include "core/archive/ArchiveScanCache.h"
#include "core/foundation/FileDescriptor.h"
#include "core/settings/Config.h"
#include "core/status/ArchiveLooksCache.h"
#include "core/status/RecordingList.h"
#include "core/status/StorageStateCache.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QStringListModel>

#include <fmt/format.h>

#include <csignal>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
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

int rounds = 5;
// Idle: no processor time for this long.
constexpr auto quietSpell = 1500ms;
// A whole scroll of the largest list by a slow build takes minutes.
constexpr auto patience = 900s;

// The application measured against: its rows in a list view of a Controls
// window, under the same kind of application object, shown at once or
// after a click on the one button of its first page.
int referenceWindow(int argc, char** argv, int rows, bool listAtOnce) {
  QApplication application(argc, argv);
  QStringList titles;
  titles.reserve(rows);
  for (int row = 0; row < rows; ++row) titles.append(QStringLiteral("Weekly sync %1").arg(row));
  QStringListModel model(titles);
  QQmlApplicationEngine engine;
  engine.rootContext()->setContextProperty(QStringLiteral("rows"), &model);
  engine.rootContext()->setContextProperty(QStringLiteral("listAtOnce"), listAtOnce);
  engine.loadData(R"(
    import QtQuick
    import QtQuick.Controls
    ApplicationWindow {
      id: window
      visible: true; width: 1000; height: 700; title: "Recordings"
      property bool listShown: listAtOnce
      Button {
        objectName: "row_recordings"; text: "Recordings"; visible: !window.listShown
        onClicked: window.listShown = true
      }
      Loader {
        anchors.fill: parent; active: window.listShown
        sourceComponent: ListView {
          objectName: "rows"; model: rows
          delegate: ItemDelegate {
            width: ListView.view.width
            contentItem: Column {
              Label { text: model.display }
              Label { text: "Recording " + index + ", 30 min"; opacity: 0.7 }
            }
          }
        }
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

// A scroll of the list from top to bottom, one page a frame.
struct Scroll {
  long pages = 0;
  // Pages whose frame took longer than a frame.
  long slow = 0;
  double processor = 0;
};

// Where the time to the first frame with rows is taken from.
enum class Span { fromExec, fromClick };

struct Run {
  Cost cost;
  double rssMB = 0;
  // From exec, or from the probe's click, to the first frame with the
  // list's rows; none without such a frame (or without a click to time from).
  std::optional<double> toRows;
  std::optional<Scroll> scroll;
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

// Starts the program with its error output in `errorOutput` and its
// probe's line in `probeOutput`, waits until it idles (with `awaitRows`, not
// before the probe saw rows), times the first rows over `span`, reads its memory, ends it and takes its
// processor time from the kernel. One that ends by itself first fails the
// benchmark with how it ended and the end of its error output.
Run runToIdle(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
              const std::filesystem::path& errorOutput, const std::filesystem::path& probeOutput,
              bool awaitRows, Span span) {
  std::filesystem::remove(probeOutput);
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
    // One waiting for a processor on a busy machine is not idle, nor one
    // whose list is still to be opened and drawn.
    if (stat.ticks != last || stat.state == 'R' || (awaitRows && !std::filesystem::exists(probeOutput))) {
      last = stat.ticks;
      quietSince = now;
    } else if (now - quietSince >= quietSpell) {
      idleAt = quietSince;
      break;
    }
  }
  Run run;
  run.rssMB = residentMegabytes(child);
  ::kill(child, SIGKILL);
  int status = 0;
  rusage usage{};
  if (::wait4(child, &status, 0, &usage) != child) throw std::runtime_error("lost the child");
  run.cost = {std::chrono::duration<double>(idleAt - start).count(), seconds(usage.ru_utime),
              seconds(usage.ru_stime)};
  long long clickedAt = 0;
  long long drawnAt = 0;
  long pages = 0;
  long slow = 0;
  long long scrollProcessor = 0;
  if (std::FILE* probe = std::fopen(probeOutput.c_str(), "r")) {
    const int read =
        std::fscanf(probe, "%lld %lld %ld %ld %lld", &clickedAt, &drawnAt, &pages, &slow, &scrollProcessor);
    const bool timed = read >= 2 && (span == Span::fromExec || clickedAt != 0);
    if (timed) {
      // The steady clock is the monotonic one the probe reads.
      const auto from = span == Span::fromClick ? std::chrono::nanoseconds(clickedAt)
                                                : std::chrono::nanoseconds(start.time_since_epoch());
      run.toRows = std::chrono::duration<double>(std::chrono::nanoseconds(drawnAt) - from).count();
    }
    if (read == 5 && pages > 0) run.scroll = Scroll{pages, slow, static_cast<double>(scrollProcessor) / 1e9};
    std::fclose(probe);
  }
  return run;
}

// How the probe opens the list: "now", after a number of milliseconds, or
// "never"; and whether it then scrolls it.
enum class Scrolled { no, yes };

std::vector<std::string> childEnvironment(const std::filesystem::path& folder, const std::string& open,
                                          Scrolled scrolled) {
  const auto replaced = [](std::string_view variable) {
    constexpr std::string_view names[] = {
        "HOME=",         "VELMORA_",         "XDG_",       "QT_QPA_PLATFORM=", "DBUS_SESSION_BUS_ADDRESS=",
        "ASAN_OPTIONS=", "QSG_RENDER_LOOP=", "LD_PRELOAD="};
    // VELMORA_ above covers the probe's own variables.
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
      "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent", "ASAN_OPTIONS=detect_leaks=0",
      // Frames drawn on the main thread, where the probe looks at the items.
      "QSG_RENDER_LOOP=basic", "LD_PRELOAD=" VELMORA_FIRST_ROWS_PROBE, "VELMORA_PROBE_OPEN=" + open,
      "VELMORA_PROBE_OUT=" + (folder / "probe.out").string(),
      std::string("VELMORA_PROBE_SCROLL=") + (scrolled == Scrolled::yes ? "1" : "0")};
  environment.insert(environment.end(), own.begin(), own.end());
  return environment;
}

// The minimum, median and maximum of a figure over the rounds.
struct Spread {
  std::vector<double> values;

  void add(double value) { values.push_back(value); }
  double median() const {
    auto sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const auto middle = sorted.size() / 2;
    return sorted.size() % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
  }
  std::string text(double scale, const char* unit, int digits = 0) const {
    const auto [least, most] = std::minmax_element(values.begin(), values.end());
    return fmt::format("{:.{}f} / {:.{}f} / {:.{}f} {}", *least * scale, digits, median() * scale, digits,
                       *most * scale, digits, unit);
  }
  std::string ratioTo(const Spread& reference) const {
    // Nothing to compare with: no page of the reference's went over a frame.
    if (reference.median() <= 0) return "(reference 0)";
    if (*std::min_element(reference.values.begin(), reference.values.end()) <= 0)
      return fmt::format("{:.2f} (medians)", median() / reference.median());
    const auto [least, most] = std::minmax_element(values.begin(), values.end());
    const auto [referenceLeast, referenceMost] =
        std::minmax_element(reference.values.begin(), reference.values.end());
    return fmt::format("{:.2f} (medians; {:.2f} .. {:.2f})", median() / reference.median(),
                       *least / *referenceMost, *most / *referenceLeast);
  }
};

// One program's figures over the rounds of one kind of launch.
struct Figures {
  Spread toRows;
  Spread processor;
  Spread resident;
  Spread slowPages;
  Spread processorPerPage;

  void add(const Run& run, bool rowsAwaited, bool scrollAwaited, const char* program) {
    if (rowsAwaited && !run.toRows) throw std::runtime_error(std::string(program) + " drew no rows");
    if (scrollAwaited && !run.scroll) throw std::runtime_error(std::string(program) + " scrolled no page");
    if (run.toRows) toRows.add(*run.toRows);
    processor.add(run.cost.processor());
    resident.add(run.rssMB);
    if (run.scroll) {
      slowPages.add(static_cast<double>(run.scroll->slow));
      processorPerPage.add(run.scroll->processor / static_cast<double>(run.scroll->pages));
      pages = run.scroll->pages;
    }
  }
  long pages = 0;
};

// How one kind of launch starts the application and the reference.
struct Launch {
  const char* name;
  const char* rowsFigure;
  std::string open;
  std::string referenceStart;
  std::string referenceOpen;
  Span span = Span::fromExec;
  Scrolled scrolled = Scrolled::no;
};

// The builds of the application measured: the one named first, and the
// earlier one beside it, if any.
struct Programs {
  std::string measured;
  std::optional<std::string> before;
};

struct Compared {
  Figures app;
  Figures before;
  Figures reference;
};

Compared compare(const Launch& launch, const Programs& programs, const std::string& self, int recordings,
                 const std::filesystem::path& folder, bool rowsToDraw) {
  const auto errors = folder / "errors.log";
  const auto probe = folder / "probe.out";
  const bool awaitRows = rowsToDraw && launch.open != "never";
  const bool awaitScroll = awaitRows && launch.scrolled == Scrolled::yes;
  const auto app = [&](const std::string& program, Figures& figures, const char* name) {
    figures.add(runToIdle({program}, childEnvironment(folder, launch.open, launch.scrolled), errors, probe,
                          awaitRows, launch.span),
                awaitRows, awaitScroll, name);
  };
  Compared compared;
  for (int round = 0; round < rounds; ++round) {
    app(programs.measured, compared.app, "velmora");
    if (programs.before) app(*programs.before, compared.before, "the build before");
    compared.reference.add(runToIdle({self, "--reference", std::to_string(recordings), launch.referenceStart},
                                     childEnvironment(folder, launch.referenceOpen, launch.scrolled), errors,
                                     probe, awaitRows, launch.span),
                           awaitRows, awaitScroll, "the reference");
  }
  std::printf("%s launch with %d recordings, min / median / max of %d alternating rounds:\n", launch.name,
              recordings, rounds);
  const auto line = [&](const char* figure, Spread Figures::*spread, double scale, const char* unit,
                        int digits = 0) {
    const auto& ours = compared.app.*spread;
    const auto& reference = compared.reference.*spread;
    if (ours.values.empty() || reference.values.empty()) return;
    const auto& before = compared.before.*spread;
    const auto beside = before.values.empty()
                            ? std::string()
                            : fmt::format(", before {} (ratio {})", before.text(scale, unit, digits),
                                          before.ratioTo(reference));
    std::printf("  %s: velmora %s, reference %s; ratio %s%s\n", figure,
                ours.text(scale, unit, digits).c_str(), reference.text(scale, unit, digits).c_str(),
                ours.ratioTo(reference).c_str(), beside.c_str());
  };
  line(launch.rowsFigure, &Figures::toRows, 1e3, "ms");
  line("processor time to idle", &Figures::processor, 1e3, "ms");
  line("resident memory at idle", &Figures::resident, 1, "MB");
  if (launch.scrolled == Scrolled::yes && compared.app.pages > 0) {
    std::printf("  pages scrolled: velmora %ld, reference %ld\n", compared.app.pages,
                compared.reference.pages);
    line("pages over a frame", &Figures::slowPages, 1, "pages");
    line("processor time per page", &Figures::processorPerPage, 1e3, "ms", 1);
  }
  return compared;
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
    // The looks taken anew, as on a click that nothing watched vouches for.
    StorageStateCache storedStates;
    ArchiveLooksCache looks;
    listBest.keepBest(threadCost([&] {
      rows = RecordingList::load(config, "UTC", now, {}, {scans, storedStates, looks}).rows.size();
    }));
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

// The system calls no look at the archive can skip, made alone: a status
// call for each recording's manifest, audio, transcript and raw transcript,
// from the open month folder, and a watch of each recording's folder, best
// of 3 rounds. Returns their processor time.
double systemCallFloor(const std::filesystem::path& folder) {
  const Archive archive(folder / "Velmora", "UTC");
  const auto scanned = ArchiveScanCache().scan(archive);
  std::map<std::filesystem::path, FileDescriptor> months;
  for (const auto& [id, recording] : scanned->recordings) {
    const auto month = recording.dir.parent_path();
    if (!months.contains(month))
      months.emplace(month, FileDescriptor(::open(month.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)));
  }
  Cost best;
  for (int round = 0; round < 3; ++round) {
    const FileDescriptor watch(::inotify_init1(IN_CLOEXEC));
    best.keepBest(threadCost([&] {
      for (const auto& [id, recording] : scanned->recordings) {
        ::inotify_add_watch(watch.get(), recording.dir.c_str(),
                            IN_CREATE | IN_DELETE | IN_MODIFY | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB);
        const int month = months.at(recording.dir.parent_path()).get();
        const auto leaf = recording.dir.filename().string();
        for (const std::string_view name :
             {Manifest::fileName, std::string_view(recording.manifest.audio->file), Manifest::transcriptFile,
              Manifest::transcriptRawFile}) {
          struct stat status {};
          ::fstatat(month, (leaf + "/").append(name).c_str(), &status, 0);
        }
      }
    }));
  }
  print("  the launch's system calls alone: four status calls and a watch", best,
        static_cast<int>(scanned->recordings.size()));
  return best.processor();
}

// Bytes of the heap in use, in every arena.
std::size_t heapInUse() {
  const auto info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
}

// What a list opened on this archive keeps on the heap per recording, part
// by part: the kept scan with the scan cache's record of the files and its
// watch of the folders, the looks, and the rows.
void heapPerRecording(const std::filesystem::path& folder, int recordings) {
  const auto config = Config::defaults(folder, folder / "home");
  const Archive archive(config.paths.archive, "UTC");
  const auto before = heapInUse();
  ArchiveScanCache scans(ArchiveScanCache::Watching::on);
  scans.scan(archive);
  const auto scanned = heapInUse();
  StorageStateCache storedStates;
  ArchiveLooksCache looks(scans);
  const auto rows =
      RecordingList::load(config, "UTC", at("2025-06-01T12:00:00Z"), {}, {scans, storedStates, looks}).rows;
  const auto listed = heapInUse();
  const auto copy = rows;
  const auto rowBytes = heapInUse() - listed;
  const auto perRecording = [&](std::size_t bytes) { return static_cast<double>(bytes) / recordings; };
  std::printf("heap kept per recording with the list open: the scan, the record of its files and the watch "
              "%.0f B, the looks %.0f B, the rows %.0f B (of which %zu B the row's own fields)\n",
              perRecording(scanned - before), perRecording(listed - scanned - rowBytes),
              perRecording(rowBytes), sizeof(RecordingRow));
}

} // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--reference") == 0)
    return referenceWindow(argc, argv, std::stoi(argv[2]), std::strcmp(argv[3], "list") == 0);
  // Another build of the application may be named, to compare builds, and
  // "--sizes" may name other archive sizes, such as "0,200" (the last, the largest, gives the ratio).
  Programs programs{VELMORA_EXECUTABLE, std::nullopt};
  std::set<int> sizes = {0, 1'000, 10'000, 50'000};
  for (int index = 1; index < argc; ++index) {
    const std::string_view option = argv[index];
    const bool valued = option == "--sizes" || option == "--before" || option == "--rounds";
    if (!valued || index + 1 == argc) {
      programs.measured = argv[index];
      continue;
    }
    const std::string value = argv[++index];
    if (option == "--before") {
      programs.before = value;
    } else if (option == "--rounds") {
      rounds = std::stoi(value);
    } else {
      std::istringstream named(value);
      sizes.clear();
      for (std::string size; std::getline(named, size, ',');) sizes.insert(std::stoi(size));
    }
  }

  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::vector<Launch> launches = {
      {"list", "exec to the first frame with rows", "now", "list", "never"},
      {"later", "click on Recordings 3 s after the start to the first frame with rows", "3000", "overview",
       "3000", Span::fromClick},
      {"overview", "", "never", "overview", "never"},
      {"scroll", "exec to the first frame with rows", "now", "list", "never", Span::fromExec, Scrolled::yes}};
  const int largest = *sizes.rbegin();
  std::map<int, Compared> listOpen;
  double scan = 0;
  double callFloor = 0;
  for (const int recordings : sizes) {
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
    for (const auto& launch : launches) {
      // An empty archive has no rows to draw.
      if (launch.open != "now" && launch.open != "never" && recordings == 0) continue;
      if (launch.scrolled == Scrolled::yes && recordings == 0) continue;
      auto compared = compare(launch, programs, self, recordings, folder.path(), recordings > 0);
      if (launch.open == "now") listOpen.emplace(recordings, std::move(compared));
    }
    if (recordings == largest) {
      scan = scanAndListOpening(folder.path(), recordings);
      callFloor = systemCallFloor(folder.path());
    }
    if (recordings > 0) heapPerRecording(folder.path(), recordings);
  }
  const auto& full = listOpen.at(largest);
  if (listOpen.contains(0) && largest > 0) {
    const auto& empty = listOpen.at(0);
    const auto perRecording = [&](const Spread& at0, const Spread& atLargest) {
      return (atLargest.median() - at0.median()) / largest;
    };
    std::printf("cost per recording beyond the empty launch, list open (medians): %.1f us processor, %.2f "
                "warm scans; %.2f KB resident, the reference %.2f KB\n",
                perRecording(empty.app.processor, full.app.processor) * 1e6,
                perRecording(empty.app.processor, full.app.processor) / (scan / largest),
                perRecording(empty.app.resident, full.app.resident) * 1024,
                perRecording(empty.reference.resident, full.reference.resident) * 1024);
    // What 3 times the reference leaves over the empty launch, against what no look can skip.
    const double budget = 3 * full.reference.processor.median() - empty.app.processor.median();
    std::printf("processor time that 3 times the reference leaves over the empty launch: %.0f ms, of which "
                "the launch's system calls alone take %.0f ms\n",
                budget * 1e3, callFloor * 1e3);
  }
  std::printf("ratio %.2f\n", full.app.processor.median() / full.reference.processor.median());
  return 0;
}

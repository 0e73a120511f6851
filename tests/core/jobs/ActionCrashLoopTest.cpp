// A user's actions on the recordings of an archive, each run in a child
// process that is killed with SIGKILL before one of the changes it makes to
// the file system: retitling, naming a voice, correcting a turn, deleting,
// transcribing again, a summary on request, and importing a file or making
// a recording with the transcription and refinement that follow it. After
// each kill the next launch's recovery and the next sync leave an archive
// whose manifests read and bind their files, where no recording and no file
// is lost (nor audio a killed recording had written), the action is done or
// not done, and nothing temporary is left; the action then done again takes
// effect. The same holds when one of those changes fails instead, as on a
// full disk, and the action goes on from there.
//
// VELMORA_ACTION_CRASH_SEED replays one run ("random" picks one; a failure
// names the seed); VELMORA_ACTION_CRASH_KILLS sets how many kills each
// action gets, spread over its changes (as many as it makes: a kill before
// every one of them); VELMORA_ACTION_FAILURES how many changes of each
// action fail in turn. The same runs without refinement, where no sync names
// folders after titles, and on a file system that keeps whole seconds where
// the machine lets the test mount one.

#include "core/archive/Archive.h"
#include "core/archive/ArchiveLayout.h"
#include "core/archive/ManifestFiles.h"
#include "core/audio/AudioEncodeError.h"
#include "core/foundation/Atomic.h"
#include "core/foundation/Digest.h"
#include "core/jobs/SyncCoordinator.h"
#include "core/record/RecordingStore.h"

#include "JobsTestSupport.h"
#include "ProcessingServices.h"
#include "UserActions.h"
#include "core/record/RecordTestSupport.h"
#include "support/AudioTools.h"
#include "support/ChangeTracer.h"
#include "support/FolderTree.h"
#include "support/LoopKnobs.h"
#include "support/WholeSecondFileSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace velmora {
namespace {

using test::ChangeTracer;
using test::readFile;

enum class Action { title, speakerName, turnText, deletion, retranscription, summary, import, record };

struct ActionName {
  Action action;
  const char* name;
};
constexpr std::array<ActionName, 8> allActions{{{Action::title, "retitle"},
                                                {Action::speakerName, "name a voice"},
                                                {Action::turnText, "correct a turn"},
                                                {Action::deletion, "delete"},
                                                {Action::retranscription, "transcribe again"},
                                                {Action::summary, "summary on request"},
                                                {Action::import, "import and refine"},
                                                {Action::record, "record and refine"}}};

// What the user asks for: the action, the recording it is about (none for
// an import) and what the user typed or chose.
struct Intent {
  Action action;
  std::string id;
  std::string mark;
  std::filesystem::path file;
};

// The speaker of the second turn of every transcript the speech service answers.
constexpr const char* secondSpeaker = "speaker_1";
constexpr Transcript::Range secondTurn{1, 2};

// One computer: its archive, application-support folder and Trash, all in
// a folder of its own.
struct Home {
  Home(const std::filesystem::path& parent, const test::ProcessingServices& processing)
      : dir(parent), config(test::jobConfig(dir)) {
    processing.serve(config);
  }

  JobDependencies dependencies() const {
    auto deps = test::jobDependencies();
    deps.trash = test::trashInto(trash);
    return deps;
  }
  Archive archive() const { return Archive(config.paths.archive, "UTC"); }

  test::TempDir dir;
  Config config;
  std::filesystem::path trash = dir / "Trash";
  std::filesystem::path log = dir / "actions.log";
};

// Every file of a folder, by name, with its SHA-256.
using Files = std::map<std::string, std::string>;
using test::fileHashes;

// A recording as the user had it before the action.
struct Before {
  Manifest manifest;
  Files files;
};

std::map<std::string, Before> recordingsOf(const Home& home) {
  std::map<std::string, Before> recordings;
  for (const auto& [id, recording] : home.archive().scan().recordings)
    recordings[id] = {recording.manifest, fileHashes(recording.dir)};
  return recordings;
}

// The names the manifest binds, the user's corrections among them, and its own.
std::set<std::string> namedBy(const Manifest& manifest) {
  const auto files = ManifestFiles::names(manifest);
  std::set<std::string> names(files.begin(), files.end());
  names.emplace(Manifest::fileName);
  return names;
}

std::optional<std::string> titleOf(const Manifest& manifest) {
  return manifest.title ? std::optional(manifest.title->text) : std::nullopt;
}

// The recordings in the Trash, by ID, with their files.
std::map<std::string, Files> trashed(const Home& home) {
  std::map<std::string, Files> found;
  if (!std::filesystem::exists(home.trash)) return found;
  for (const auto& entry : std::filesystem::directory_iterator(home.trash)) {
    const auto id = Archive::readManifest(entry.path()).id;
    EXPECT_FALSE(found.contains(id)) << id << " is in the Trash twice";
    found[id] = fileHashes(entry.path());
  }
  return found;
}

class ActionCrashLoopTest : public ::testing::Test {
protected:
  static unsigned seed() { return test::seedFrom("VELMORA_ACTION_CRASH_SEED", 1717); }
  static int killsPerAction() { return test::countFrom("VELMORA_ACTION_CRASH_KILLS", 3); }
  static int failuresPerAction() { return test::countFrom("VELMORA_ACTION_FAILURES", 2); }

  void TearDown() override {
    if (HasFailure() && lastLog && std::filesystem::exists(*lastLog)) {
      const auto log = readFile(*lastLog);
      const auto start = log.size() > 20'000 ? log.size() - 20'000 : 0;
      std::printf("--- the end of the log of the last home:\n%s\n", log.substr(start).c_str());
    }
  }

  // Two imported recordings, transcribed, cleaned up, summarised and named
  // after their titles, and a file to import beside them.
  void makeOriginal(const std::filesystem::path& parent) {
    original.emplace(parent, processing);
    for (int index = 0; index < 2; ++index) {
      const auto file = original->dir / ("talk-" + std::to_string(index) + ".m4a");
      makeAudio(file, 300 + 50 * index, "2024-06-01T08:00:00Z");
      SyncCoordinator coordinator(original->config, original->dependencies());
      test::StreamRecorder<JobReport> followUps(coordinator.followUpReports());
      ASSERT_EQ(coordinator.importRecordings({file}).outcome, Outcome::success);
      ASSERT_EQ(followUps.waitFor(1).at(0).outcome, Outcome::success);
      std::filesystem::remove(file);
    }
    makeAudio(original->dir / "dropped.m4a", 520, "2024-06-02T09:30:00Z");
    for (const auto& [id, recording] : original->archive().scan().recordings) {
      ASSERT_TRUE(recording.manifest.summary && recording.manifest.cleanup) << id << " was not refined";
      ASSERT_NE(ArchiveLayout::suffix(recording.dir.filename().string()), std::nullopt)
          << id << " is not named after its title";
    }
  }

  static void makeAudio(const std::filesystem::path& file, int frequency, const char* recordedAt) {
    test::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=" + std::to_string(frequency) + ":duration=3", "-c:a",
                  "aac", "-metadata", std::string("creation_time=") + recordedAt, file.string()});
  }

  // A copy of the original archive and support folder, in a folder of its own.
  std::unique_ptr<Home> copyOfOriginal() const {
    auto copy = std::make_unique<Home>(original->dir.path().parent_path(), processing);
    std::filesystem::copy(original->dir.path(), copy->dir.path(),
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(copy->log);
    copy->config.settings.processing.enabled = refines;
    return copy;
  }

  Intent intentFor(Action action, const Home& home, std::mt19937& random) {
    const auto recordings = home.archive().scan().recordings;
    auto chosen = recordings.begin();
    std::advance(chosen, std::uniform_int_distribution<std::size_t>(0, recordings.size() - 1)(random));
    Intent intent{action, chosen->first, "", {}};
    if (action == Action::title || action == Action::speakerName || action == Action::turnText)
      return withNewMark(intent);
    if (action == Action::import) {
      intent.id.clear();
      intent.file = home.dir / "dropped.m4a";
    }
    if (action == Action::record) intent.id.clear();
    return intent;
  }

  // The same correction of the same recording with another text.
  Intent withNewMark(const Intent& intent) {
    auto changed = intent;
    changed.mark = marks.nextMark(markKind(intent.action), "A").first;
    return changed;
  }

  static test::UserActions::Kind markKind(Action action) {
    switch (action) {
    case Action::title:
      return test::UserActions::Kind::title;
    case Action::speakerName:
      return test::UserActions::Kind::speakerName;
    default:
      return test::UserActions::Kind::turnText;
    }
  }

  // The action as the application's model asks the coordinator for it; an
  // import ends with the transcription and refinement that follow it.
  static JobReport perform(SyncCoordinator& coordinator, const Intent& intent) {
    switch (intent.action) {
    case Action::title:
      return coordinator.editRecording(intent.id, RecordingChange::title(intent.mark));
    case Action::speakerName:
      return coordinator.editRecording(intent.id, RecordingChange::speakerName(secondSpeaker, intent.mark));
    case Action::turnText:
      return coordinator.editRecording(intent.id, RecordingChange::turnText(secondTurn, intent.mark));
    case Action::deletion:
      return coordinator.deleteRecordings({intent.id});
    case Action::retranscription:
      return coordinator.retranscribe({intent.id}, JobOrigin::user);
    case Action::summary:
      return coordinator.regenerateSummary(intent.id);
    case Action::import: {
      test::StreamRecorder<JobReport> followUps(coordinator.followUpReports());
      const auto imported = coordinator.importRecordings({intent.file});
      // A file the archive has already is not stored again, and nothing follows.
      if (imported.outcome != Outcome::success || imported.imports.size() != 1 ||
          !imported.imports[0].storedID())
        return imported;
      return followUpOr(followUps, imported);
    }
    case Action::record:
      return record(coordinator);
    }
    return JobReport::ofUserJob(JobKind::editRecording, JobProblem::failed());
  }

  // Four seconds recorded as the recorder writes them, then stored, then
  // transcribed and refined.
  static JobReport record(SyncCoordinator& coordinator) {
    test::StreamRecorder<JobReport> followUps(coordinator.followUpReports());
    const auto begun = coordinator.beginRecording(RecordingMode::audioOnly, std::nullopt);
    if (!begun.recording) return begun;
    // The recorder ends a recording whose audio cannot be written with what it has.
    auto end = RecordingEnd::stop;
    try {
      test::recordTone(begun.recording->audioPart(), 4.0);
    } catch (const AudioEncodeError&) {
      end = RecordingEnd::diskFull;
    }
    const auto finished = coordinator.finishRecording(*begun.recording, end, VideoFinish::drop());
    if (finished.outcome != Outcome::success) return finished;
    // One whose audio could not be written at all is discarded: no transcription follows.
    const bool stored = std::any_of(finished.finished.begin(), finished.finished.end(),
                                    [](const auto& entry) { return entry.second.isStored(); });
    return stored ? followUpOr(followUps, finished) : finished;
  }

  // The report of the transcription that follows a stored recording; that of
  // the storing when it does not come in time on a busy machine: the next
  // sync transcribes the recording then.
  static JobReport followUpOr(const test::StreamRecorder<JobReport>& followUps, const JobReport& stored) {
    const auto reports = followUps.waitFor(1);
    return reports.empty() ? stored : reports.front();
  }

  // The action in a child process, killed as `kill` says.
  static ChangeTracer::End inChild(const Home& home, const Intent& intent,
                                   const std::optional<ChangeTracer::KillPlan>& kill) {
    return ChangeTracer(home.log).run(
        [&] {
          SyncCoordinator coordinator(home.config, home.dependencies());
          return perform(coordinator, intent).outcome == Outcome::success ? 0 : 3;
        },
        kill);
  }

  // What holds as soon as the launch has recovered the archive: every
  // manifest reads, every recording is in the archive or, deleted, whole in
  // the Trash, never both; its audio is unchanged and, once `synced` has
  // made again what a killed refinement had taken away, every file of it is
  // still there; only an import or a recording brings recordings, at most
  // `mayAdd`: a file imported before is not imported again.
  static void checkNothingLost(const Home& home, const std::map<std::string, Before>& before,
                               const Intent& intent, bool synced, std::size_t mayAdd) {
    const auto scan = home.archive().scan();
    EXPECT_TRUE(scan.broken.empty()) << scan.broken.size() << " folders do not read, first "
                                     << scan.broken.front();
    const auto inTrash = trashed(home);
    for (const auto& [id, had] : before) {
      SCOPED_TRACE(id);
      const auto found = scan.recordings.find(id);
      const auto thrown = inTrash.find(id);
      EXPECT_TRUE(thrown == inTrash.end() || (intent.action == Action::deletion && id == intent.id))
          << "in the Trash";
      if (thrown != inTrash.end()) {
        EXPECT_EQ(found, scan.recordings.end()) << "both in the archive and in the Trash";
        EXPECT_EQ(thrown->second, had.files) << "not whole in the Trash";
        continue;
      }
      ASSERT_NE(found, scan.recordings.end()) << "lost";
      const auto files = fileHashes(found->second.dir);
      // A new transcript takes the cleanup and the corrections of the old one with it.
      const bool transcribedAgain = intent.action == Action::retranscription && id == intent.id;
      for (const auto& [name, sha256] : had.files)
        EXPECT_TRUE(files.contains(name) || !synced ||
                    (transcribedAgain &&
                     (name == Manifest::cleanedTranscriptFile || name == Manifest::transcriptEditsFile)))
            << name << " is lost";
      const auto audio = files.find(had.manifest.audio->file);
      EXPECT_TRUE(audio != files.end() && audio->second == had.files.at(audio->first)) << "the audio changed";
    }
    std::size_t added = 0;
    for (const auto& [id, recording] : scan.recordings) added += before.contains(id) ? 0 : 1;
    EXPECT_LE(added, mayAdd) << "recordings came from nowhere";
  }

  // What holds after the next completed sync besides: every recording is
  // whole, bound by its manifest and refined, its folder named after its
  // title; the title is the old or the new one; nothing temporary is left.
  void checkSettled(const Home& home, const std::map<std::string, Before>& before,
                    const Intent& intent) const {
    for (const auto& [id, recording] : home.archive().scan().recordings) {
      SCOPED_TRACE(id);
      const auto& manifest = recording.manifest;
      ASSERT_TRUE(manifest.audio && manifest.transcript && manifest.transcript->transcriptSHA256);
      EXPECT_EQ(Digest::sha256HexOfFile(recording.dir / manifest.audio->file), manifest.audio->sha256);
      EXPECT_EQ(manifest.transcript->audioSHA256, manifest.audio->sha256)
          << "the transcript is of other audio";
      const auto transcript = *manifest.transcript->transcriptSHA256;
      EXPECT_EQ(Digest::sha256HexOfFile(recording.dir / manifest.transcript->rawFile), transcript);
      if (refines) {
        ASSERT_TRUE(manifest.cleanup && manifest.summary) << "not refined";
        EXPECT_EQ(manifest.cleanup->transcriptSHA256, transcript);
        EXPECT_EQ(manifest.summary->transcriptSHA256, transcript);
      }
      for (const auto& [name, sha256] : fileHashes(recording.dir))
        EXPECT_TRUE(namedBy(manifest).contains(name)) << name << " is not the recording's";
      // An imported file's name goes into the folder's with the refinement.
      if (refines || manifest.title || manifest.summary) {
        EXPECT_EQ(ArchiveLayout::suffix(recording.dir.filename().string()), manifest.wantedFolderSuffix())
            << "the folder's name is not its title's";
      }
      if (const auto had = before.find(id); had != before.end()) {
        const auto title = titleOf(manifest);
        EXPECT_TRUE(title == titleOf(had->second.manifest) ||
                    (intent.action == Action::title && id == intent.id && title == intent.mark))
            << "a title the user never gave: " << title.value_or("(none)");
      }
    }
    checkNoLeftovers(home);
  }

  // No hidden entry in the archive but the files of recording folders
  // (whose names the manifests bind), and no temporary file of an atomic
  // write in the application-support folder.
  static void checkNoLeftovers(const Home& home) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.config.paths.archive)) {
      const auto& path = entry.path();
      if (!path.filename().string().starts_with(".")) continue;
      EXPECT_TRUE(entry.is_regular_file() && std::filesystem::exists(path.parent_path() / Manifest::fileName))
          << path << " is left";
    }
    for (const auto& entry : std::filesystem::directory_iterator(home.config.paths.appSupport))
      EXPECT_FALSE(Atomic::isTemporaryName(entry.path().filename().string())) << entry.path() << " is left";
  }

  // The length of the audio a killed recording had written whole, in
  // milliseconds: its part file's complete pages, or its audio file's.
  static std::uint64_t recordedSoFar(const Home& home, const std::map<std::string, Before>& before) {
    std::uint64_t longest = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.config.paths.archive)) {
      const auto name = entry.path().filename().string();
      if (name != "audio.ogg.part" && name != "audio.ogg") continue;
      try {
        const auto manifest = Archive::readManifest(entry.path().parent_path());
        if (!manifest.isRecordedHere() || before.contains(manifest.id)) continue;
        longest = std::max(longest, RecordingStore::durationMs(entry.path()));
      } catch (const std::exception&) {
        // No manifest yet, or no page written whole yet.
      }
    }
    return longest;
  }

  // Audio long enough to keep that a killed recording had written is kept:
  // the launch stores it as a recording at least as long.
  static void checkRecordedKept(const Home& home, const std::map<std::string, Before>& before,
                                std::uint64_t recordedMs) {
    if (recordedMs < RecordingStore::minimumDurationMs) return;
    for (const auto& [id, recording] : home.archive().scan().recordings)
      if (!before.contains(id) && recording.manifest.isRecordedHere() && recording.manifest.audio &&
          recording.manifest.durationMs >= recordedMs)
        return;
    ADD_FAILURE() << recordedMs << " ms recorded and lost";
  }

  // The action, done to its end, shows.
  static void checkDone(const ArchiveScan& scan, const std::map<std::string, Before>& before,
                        const Intent& intent) {
    const auto found = scan.recordings.find(intent.id);
    if (intent.action == Action::deletion) {
      EXPECT_EQ(found, scan.recordings.end()) << "not deleted";
      return;
    }
    if (intent.action == Action::import) {
      EXPECT_EQ(scan.recordings.size(), before.size() + 1) << "not imported once";
      return;
    }
    if (intent.action == Action::record) {
      EXPECT_GE(scan.recordings.size(), before.size() + 1) << "not recorded";
      return;
    }
    ASSERT_NE(found, scan.recordings.end());
    const auto& recording = found->second;
    const auto& had = before.at(intent.id).manifest;
    switch (intent.action) {
    case Action::title:
      EXPECT_EQ(titleOf(recording.manifest), intent.mark);
      EXPECT_EQ(ArchiveLayout::suffix(recording.dir.filename().string()),
                recording.manifest.wantedFolderSuffix())
          << "the folder's name is not the new title's";
      break;
    case Action::speakerName:
    case Action::turnText:
      EXPECT_NE(readFile(recording.dir / Manifest::transcriptFile).find(intent.mark), std::string::npos)
          << "not in the transcript";
      break;
    case Action::retranscription:
      EXPECT_GT(recording.manifest.transcript->transcribedAt, had.transcript->transcribedAt) << "not again";
      break;
    case Action::summary:
      EXPECT_GT(recording.manifest.summary->generatedAt, had.summary->generatedAt) << "no new summary";
      break;
    default:
      break;
    }
  }

  // Before which change of `end`'s kinds the `index`-th of `kills` kills
  // go: spread over the changes, each at a seeded place in its share, most
  // before steps; with as many kills as changes, before every one in turn.
  static ChangeTracer::KillPlan planKill(const ChangeTracer::End& whole, int index, int kills,
                                         std::mt19937& random) {
    const bool write = whole.writes > 0 && std::uniform_int_distribution<int>(0, 3)(random) == 0;
    const int changes = std::max(1, write ? whole.writes : whole.steps);
    const int low = index * changes / kills;
    const int high = std::max(low, (index + 1) * changes / kills - 1);
    return {write ? ChangeTracer::Change::write : ChangeTracer::Change::step,
            1 + std::uniform_int_distribution<int>(low, high)(random),
            std::chrono::microseconds(std::uniform_int_distribution<int>(0, 400'000)(random))};
  }

  // One kill of the action (or one failed change) on a fresh copy of the
  // original, what the next launch and sync make of it, and the action done again.
  void breakOnce(Action action, const ChangeTracer::KillPlan& plan, std::mt19937& random) {
    const auto home = copyOfOriginal();
    lastLog = home->log;
    const auto before = recordingsOf(*home);
    const auto intent = intentFor(action, *home, random);
    const auto killed = inChild(*home, intent, plan);
    const char* fate = plan.failWith ? (killed.failed ? "failed at " : "no failure, ")
                                     : (killed.killed ? "killed before " : "not killed, ");
    SCOPED_TRACE(std::string(fate) + (plan.kind == ChangeTracer::Change::step ? "step " : "write ") +
                 std::to_string(plan.count));

    const auto recorded = recordedSoFar(*home, before);
    SyncCoordinator launch(home->config, home->dependencies());
    launch.recoverRecordings();
    const std::size_t mayAdd = intent.action == Action::import || intent.action == Action::record ? 1 : 0;
    checkNothingLost(*home, before, intent, false, mayAdd);
    checkRecordedKept(*home, before, recorded);
    ASSERT_EQ(launch.sync(SyncScope::changed, JobOrigin::user).outcome, Outcome::success) << "the next sync";
    // A change that failed may leave a transcription or a refinement waiting
    // for its retry: the user asks for it now.
    if (plan.failWith) {
      ASSERT_EQ(launch.retryFailed(JobOrigin::user).outcome, Outcome::success) << "the retry";
    }
    checkNothingLost(*home, before, intent, true, mayAdd);
    checkSettled(*home, before, intent);
    if (HasFailure()) return;

    // Done again, and a correction changed once more, each within the second
    // of the launch's last scan: that scan's cache sees it all the same.
    std::vector<Intent> again{intent};
    if (!intent.mark.empty()) again.push_back(withNewMark(intent));
    const auto archive = home->archive();
    for (const auto& next : again) {
      launch.archiveScans().scan(archive);
      ASSERT_EQ(inChild(*home, next, std::nullopt).exitCode, 0) << "the action failed when done again";
      checkDone(*launch.archiveScans().scan(archive), before, next);
    }
    ASSERT_EQ(launch.sync(SyncScope::changed, JobOrigin::user).outcome, Outcome::success) << "the sync after";
    checkNothingLost(*home, before, intent, true, intent.action == Action::record ? 2 : mayAdd);
    checkSettled(*home, before, again.back());
    checkDone(archive.scan(), before, again.back());
  }

  // With `failing`, each planned change fails with no room left on the disk instead of a kill.
  void runLoop(bool failing = false) {
    const auto chosen = seed();
    SCOPED_TRACE("VELMORA_ACTION_CRASH_SEED=" + std::to_string(chosen));
    std::mt19937 random(chosen);
    const int kills = failing ? failuresPerAction() : killsPerAction();
    for (const auto& [action, name] : allActions) {
      // A summary on request needs the refinement.
      if (action == Action::summary && !refines) continue;
      SCOPED_TRACE(name);
      // The whole action once, to count its changes.
      const auto home = copyOfOriginal();
      lastLog = home->log;
      const auto whole = inChild(*home, intentFor(action, *home, random), std::nullopt);
      ASSERT_EQ(whole.exitCode, 0) << "the action failed without a kill";
      std::printf("%s: %d steps, %d writes%s\n", name, whole.steps, whole.writes,
                  whole.traced ? "" : " (not traced: kills after delays)");
      std::fflush(stdout);
      for (int index = 0; index < kills; ++index) {
        auto plan = planKill(whole, index, kills, random);
        if (failing) plan.failWith = ENOSPC;
        breakOnce(action, plan, random);
        if (HasFailure()) return;
      }
    }
  }

  test::ProcessingServices processing;
  // Where the homes are when they are not in the temporary folder; it goes after them.
  std::optional<test::WholeSecondFileSystem> wholeSeconds;
  std::optional<Home> original;
  std::optional<std::filesystem::path> lastLog;
  // The copies clean up, summarise and name folders in their syncs.
  bool refines = true;
  test::UserActions marks;
};

TEST_F(ActionCrashLoopTest, AnActionKilledAtAnyChangeLosesNothingAndCanBeDoneAgain) {
  ASSERT_NO_FATAL_FAILURE(makeOriginal(std::filesystem::temp_directory_path()));
  runLoop();
}

TEST_F(ActionCrashLoopTest, AnActionWhoseChangeFailsLosesNothingAndCanBeDoneAgain) {
  ASSERT_NO_FATAL_FAILURE(makeOriginal(std::filesystem::temp_directory_path()));
  runLoop(true);
}

// Without refinement no sync names folders after titles: a retitle cut
// short is settled by the launch and the next retitle alone.
TEST_F(ActionCrashLoopTest, WithoutRefinementTooNothingIsLost) {
  ASSERT_NO_FATAL_FAILURE(makeOriginal(std::filesystem::temp_directory_path()));
  refines = false;
  runLoop();
}

// Where stamps keep whole seconds, a manifest rewritten within the second of
// the last scan keeps its times: the scan must still see the change.
TEST_F(ActionCrashLoopTest, OnAFileSystemOfWholeSecondsTooNothingIsLost) {
  wholeSeconds.emplace();
  if (const auto& reason = wholeSeconds->skipReason()) GTEST_SKIP() << *reason;
  ASSERT_NO_FATAL_FAILURE(makeOriginal(*wholeSeconds / ""));
  runLoop();
}

} // namespace
} // namespace velmora

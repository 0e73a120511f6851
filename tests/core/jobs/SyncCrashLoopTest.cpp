// Two computers sharing one storage folder of the real S3 gateway, a Plaud
// cloud that keeps changing, users who correct, retitle, delete, import,
// drop files into the inbox, put deleted recordings back, have them
// transcribed or summarised again and name speakers everywhere between syncs
// (an action now and then killed before one of its changes),
// transcription and refinement on: each sync runs in a child process that is
// killed with SIGKILL at a seeded moment of one of its phases, over a network that loses the answer of one
// storage exchange in ten (carried out, but heard as a broken connection),
// and now and then one runs to its end with one of its changes to the files
// failing, as on a full disk. Once the kills stop, each user has retried
// what failed and each computer has synced twice, both archives and the
// storage hold one and the same version of every recording the cloud still
// has and the users brought in and did not leave deleted, and nothing else;
// every user's action is there, or, where the two computers changed one
// file, kept in a Trash.
//
// VELMORA_CRASH_SEED replays one run ("random" picks one); VELMORA_CRASH_KILLS
// sets how many syncs are killed; VELMORA_CRASH_LOSS_EVERY, one lost answer in
// how many exchanges (0: none). The same runs on a file system that keeps
// whole seconds, and with the archives on exFAT where the machine lets the
// test mount them.

#include "core/archive/Archive.h"
#include "core/bucket/BucketAccess.h"
#include "core/bucket/BucketInbox.h"
#include "core/bucket/BucketLayout.h"
#include "core/bucket/BucketSpeakerNames.h"
#include "core/foundation/Digest.h"
#include "core/jobs/SyncCoordinator.h"
#include "core/plaud/TokenStore.h"
#include "core/settings/SettingsStore.h"

#include "../s3/S3TestSupport.h"
#include "ChangingCloud.h"
#include "JobsTestSupport.h"
#include "ProcessingServices.h"
#include "StorageConfig.h"
#include "UserActions.h"
#include "support/AudioTools.h"
#include "support/ChangeTracer.h"
#include "support/ExFatFileSystem.h"
#include "support/FolderTree.h"
#include "support/LoopKnobs.h"
#include "support/LosingTransport.h"
#include "support/WholeSecondFileSystem.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>

namespace velmora {
namespace {

using test::ChangingCloud;
using test::readFile;
using test::UserActions;

// The phases a sync is killed in, each told by the exchange that begins a
// step of it: the child reports the letter on a pipe before the exchange.
// A transfer over the loopback is quick, so kills in one land soon after.
// "anywhere" counts from the start of the sync, whatever it is doing then.
struct Phase {
  char letter;
  const char* name;
  std::chrono::microseconds longestDelay;
};
constexpr std::array<Phase, 6> phases{{{'d', "download", std::chrono::microseconds(3'000)},
                                       {'t', "transcription", std::chrono::microseconds(30'000)},
                                       {'r', "refinement", std::chrono::microseconds(30'000)},
                                       {'p', "pull", std::chrono::microseconds(10'000)},
                                       {'u', "push", std::chrono::microseconds(20'000)},
                                       {'s', "anywhere", std::chrono::microseconds(2'500'000)}}};
constexpr char started = 's';

// The real transport, reporting each exchange it begins on `pipe` with the
// letter `classify` gives it (none: not reported).
class ReportingTransport final : public Transport {
public:
  using Classify = std::function<char(const HTTPRequest&)>;

  ReportingTransport(std::shared_ptr<Transport> inner, int pipe, Classify classify)
      : inner_(std::move(inner)), pipe_(pipe), classify_(std::move(classify)) {}

  HTTPResponse send(const HTTPRequest& request, std::stop_token stop) override {
    report(request);
    return inner_->send(request, std::move(stop));
  }
  HTTPResponse download(const HTTPRequest& request, const std::filesystem::path& destination,
                        const Progress& progress, std::stop_token stop) override {
    report(request);
    return inner_->download(request, destination, progress, std::move(stop));
  }
  HTTPResponse download(const HTTPRequest& request, const std::filesystem::path& destination,
                        std::stop_token stop) override {
    return download(request, destination, Progress(), std::move(stop));
  }

private:
  void report(const HTTPRequest& request) const {
    const char letter = classify_(request);
    if (letter) (void)!::write(pipe_, &letter, 1);
  }

  std::shared_ptr<Transport> inner_;
  int pipe_;
  Classify classify_;
};

// The storage's reads of recording files belong to the pull, its writes and
// deletions to the push (or to the pull's own deletions; near enough).
char storageStep(const HTTPRequest& request) {
  if (request.url.find("/recordings/") == std::string::npos || request.url.find('?') != std::string::npos)
    return 0;
  if (request.method == "GET") return 'p';
  if (request.method == "PUT" || request.method == "DELETE") return 'u';
  return 0;
}

// Which answers of the storage a sync's network loses: one exchange in
// `every` (none when 0), at moments drawn from `seed`.
struct AnswerLosses {
  unsigned seed = 0;
  int every = 0;
};

// One computer: its own archive, application-support folder and Trash.
struct Home {
  // Its folders under `parent`; with `archiveParent`, its archive there.
  Home(const test::S3Server& server, const std::string& prefix, const test::FakePlaudService& plaud,
       const test::ProcessingServices& processing, std::string name, const std::filesystem::path& parent,
       const std::optional<std::filesystem::path>& archiveParent)
      : name(std::move(name)), dir(parent), config(test::jobConfig(dir, &plaud)) {
    if (archiveParent) {
      archiveDir.emplace(*archiveParent);
      config.settings.dataDir = (*archiveDir / "Velmora").string();
      config.paths.archive = *archiveDir / "Velmora";
      // On the archive's volume, as the Trash of every mount is.
      trash = *archiveDir / "Trash";
    }
    config.settings.trashRemovedRecordings = true;
    test::useStorage(config, server, prefix);
    TokenStore(config.paths.tokens())
        .save(TokenSet{"access-1", "refresh-1", "bearer", WallClock::system().now().seconds() * 1000});
    processing.serve(config);
  }

  // The dependencies of a sync in the child, each service's exchanges
  // reported on `pipe` (none: -1), the storage's answers lost as `losses` says.
  JobDependencies dependencies(int pipe, AnswerLosses losses = {}) const {
    auto deps = test::jobDependencies();
    const auto reported = [pipe](char letter) {
      return std::make_shared<ReportingTransport>(test::loopbackTransport(), pipe,
                                                  [letter](const HTTPRequest&) { return letter; });
    };
    deps.storage = reported('d');
    deps.scribe = reported('t');
    deps.models = reported('r');
    deps.bucket = std::make_shared<test::LosingTransport>(
        std::make_shared<ReportingTransport>(CurlTransport::storage(), pipe, storageStep),
        [random = std::mt19937(losses.seed), every = losses.every](const HTTPRequest&) mutable {
          return every > 0 && std::uniform_int_distribution<int>(1, every)(random) == 1;
        });
    deps.trash = test::trashInto(trash);
    return deps;
  }

  Archive archive() const { return Archive(config.paths.archive, "UTC"); }

  // The settings' speaker names, once a user or a sync wrote them to the file.
  BucketSpeakerNames::Names speakerNames() const {
    const auto settings = SettingsStore::read(config.paths.settingsFile, SettingsStore::IfMissing::none);
    return settings ? settings->transcription.speakerNames : config.settings.transcription.speakerNames;
  }

  // What a launch works with: the test's configuration, with the speaker
  // names as the settings file has them.
  Config launched() const {
    auto launched = config;
    launched.settings.transcription.speakerNames = speakerNames();
    return launched;
  }

  std::string name;
  test::TempDir dir;
  Config config;
  std::optional<test::TempDir> archiveDir;
  std::filesystem::path trash = dir / "Trash";
  std::filesystem::path log = dir / "sync.log";
};

// How one sync in a child process ended.
struct SyncEnd {
  // The phase it was killed in; none when it ran to its end.
  std::optional<Phase> killedIn;
  // The job's outcome was success (only for a sync that ran to its end).
  bool succeeded = false;
};

// When to kill a sync: `delay` after the `count`-th exchange of `phase`.
struct KillPlan {
  Phase phase;
  int count;
  std::chrono::microseconds delay;
};

constexpr int exitSuccess = 0;
constexpr int exitOtherOutcome = 3;

SyncEnd runSync(const Home& home, const std::optional<KillPlan>& kill, AnswerLosses losses = {}) {
  int events[2];
  if (::pipe2(events, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::close(events[0]);
    const int log = ::open(home.log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (log >= 0) ::dup2(log, STDERR_FILENO);
    (void)!::write(events[1], &started, 1);
    const auto report = SyncCoordinator(home.launched(), home.dependencies(events[1], losses))
                            .sync(SyncScope::changed, JobOrigin::user);
    ::_exit(report.outcome == Outcome::success ? exitSuccess : exitOtherOutcome);
  }
  ::close(events[1]);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  int seen = 0;
  bool killed = false;
  while (true) {
    pollfd waiting{events[0], POLLIN, 0};
    const int ready = ::poll(&waiting, 1, 100);
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ADD_FAILURE() << home.name << ": a sync did not end within three minutes";
      break;
    }
    if (ready <= 0) continue;
    char letter = 0;
    if (::read(events[0], &letter, 1) != 1) break;
    if (killed || !kill || letter != kill->phase.letter || ++seen < kill->count) continue;
    std::this_thread::sleep_for(kill->delay);
    killed = ::kill(child, SIGKILL) == 0;
  }
  ::close(events[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL && killed) return {kill->phase, false};
  if (!WIFEXITED(status) || (WEXITSTATUS(status) != exitSuccess && WEXITSTATUS(status) != exitOtherOutcome))
    ADD_FAILURE() << home.name << ": a sync ended with status " << status;
  return {std::nullopt, WIFEXITED(status) && WEXITSTATUS(status) == exitSuccess};
}

bool isLeftoverName(const std::string& name) {
  return name.ends_with(".part") || name.ends_with(".new") || name.find(".tmp-") != std::string::npos;
}

// Every file of a folder, by name, with its SHA-256.
using Files = std::map<std::string, std::string>;
using test::fileHashes;

// The names a manifest binds; the rest of a folder is not the recording's.
std::set<std::string> namedBy(const Manifest& manifest) {
  std::set<std::string> names{std::string(Manifest::fileName)};
  if (manifest.audio) names.insert(manifest.audio->file);
  if (manifest.transcript) names.insert({manifest.transcript->file, manifest.transcript->rawFile});
  if (manifest.cleanup) names.insert(manifest.cleanup->file);
  if (manifest.summary) names.insert(manifest.summary->file);
  return names;
}

class SyncCrashLoopTest : public test::S3ServerTest {
protected:
  // Who first uploaded a version of a file, and in which round.
  struct StoredVersion {
    std::string home;
    int round = 0;
  };

  void SetUp() override {
    useServer(test::S3Server::gateway(), "no S3 gateway started");
    if (!server_) return;
    plaud.startSession("access-1", "refresh-1");
  }

  // Each user enters the storage key, whose check marks the empty folder
  // as the archive's: only then does its inbox take files.
  void makeHomes(const std::filesystem::path& parent,
                 const std::optional<std::filesystem::path>& archiveParent = std::nullopt) {
    for (const auto* name : {"A", "B"}) {
      homes.push_back(
          std::make_unique<Home>(*server_, prefix_, plaud, processing, name, parent, archiveParent));
      const auto checked =
          BucketAccess::store(S3Credentials(server_->accessKey, server_->secretKey), homes.back()->config,
                              CurlTransport::storage(), WallClock::system());
      ASSERT_EQ(checked, BucketCheck::ok()) << checked.description();
    }
  }

  // The logs of the syncs go with the homes' folders; a failure shows their ends.
  void TearDown() override {
    if (!HasFailure()) return;
    for (const auto& home : homes) {
      if (!std::filesystem::exists(home->log)) continue;
      const auto log = readFile(home->log);
      const auto start = log.size() > 20'000 ? log.size() - 20'000 : 0;
      std::printf("--- the end of the syncs' log of %s:\n%s\n", home->name.c_str(),
                  log.substr(start).c_str());
    }
  }

  static unsigned seed() { return test::seedFrom("VELMORA_CRASH_SEED", 4242); }
  static int kills() { return test::countFrom("VELMORA_CRASH_KILLS", 20); }
  static int lossEvery() { return test::countFrom("VELMORA_CRASH_LOSS_EVERY", 10); }

  // In the phase with the fewest kills so far, so that every phase gets its share.
  static KillPlan planKill(std::mt19937& random, const std::map<std::string, int>& killsIn) {
    std::vector<Phase> least;
    int fewest = std::numeric_limits<int>::max();
    for (const auto& phase : phases) {
      const auto found = killsIn.find(phase.name);
      const int count = found == killsIn.end() ? 0 : found->second;
      if (count < fewest) least.clear();
      if (count <= fewest) least.push_back(phase);
      fewest = std::min(fewest, count);
    }
    const auto phase = least[std::uniform_int_distribution<std::size_t>(0, least.size() - 1)(random)];
    return {phase, phase.letter == started ? 1 : std::uniform_int_distribution<int>(1, 2)(random),
            std::chrono::microseconds(
                std::uniform_int_distribution<std::int64_t>(0, phase.longestDelay.count())(random))};
  }

  // What a user does on `home` before its sync, if anything; remembered
  // when it was done.
  void act(int round, const Home& home, std::mt19937& random, const ChangingCloud& cloud) {
    const auto kind = actions.pick(random);
    if (!kind) return;
    const auto [mark, tag] = actions.nextMark(*kind, home.name);
    UserActions::Action action{round, home.name, *kind, "", mark, tag, ""};
    const auto recordings = home.archive().scan().recordings;
    if (*kind == UserActions::Kind::putBack) {
      if (!putBack(home, recordings, cloud, action)) return;
      std::printf("round %d: %s put back %s %s\n", round, home.name.c_str(), action.id.c_str(), tag.c_str());
      actions.remember(std::move(action));
      return;
    }
    // Made when first used: none may be running when a child is forked.
    std::optional<SyncCoordinator> made;
    const auto coordinator = [&]() -> SyncCoordinator& {
      if (!made) made.emplace(home.launched(), home.dependencies(-1));
      return *made;
    };
    std::optional<JobReport> report;
    bool childFailed = false;
    if (*kind == UserActions::Kind::speakerEverywhere) {
      // Of two speakers only, so that both computers name one now and then.
      action.id = std::bernoulli_distribution(0.5)(random) ? "speaker_1" : "speaker_0";
      auto settings = coordinator().config().settings;
      settings.transcription.setSpeakerName(action.mark, action.id);
      coordinator().saveSettings(settings);
    } else if (*kind == UserActions::Kind::import || *kind == UserActions::Kind::inbox) {
      // Recorded at a moment of its own, as the cloud's recordings are: two
      // recordings of one minute and one title are told apart by the order
      // each computer learns of them.
      const auto audio = home.dir / ("talk-" + tag.substr(1) + ".m4a");
      const auto recordedAt =
          Timestamp::fromRfc3339("2024-06-01T08:00:00Z").value() + std::chrono::minutes(53 * round);
      test::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=" + std::to_string(200 + 7 * round) + ":duration=3",
                    "-c:a", "aac", "-metadata", "creation_time=" + recordedAt.rfc3339(), audio.string()});
      if (*kind == UserActions::Kind::inbox) {
        const auto relative = "inbox/" + audio.filename().string();
        const auto etag =
            server_->client().put(key(relative), audio, "audio/mp4", S3WriteCondition::none()).etag;
        action.id = BucketInbox::id(relative, etag);
      } else {
        report = coordinator().importRecordings({audio});
        if (report->imports.size() == 1 && report->imports[0].storedID())
          action.id = *report->imports[0].storedID();
      }
    } else {
      const auto* recording = UserActions::anyOf(
          recordings, random, *kind != UserActions::Kind::deletion && *kind != UserActions::Kind::title);
      if (!recording) return;
      action.id = recording->manifest.id;
      if (*kind == UserActions::Kind::title && recording->manifest.audio)
        action.audioSHA256 = recording->manifest.audio->sha256;
      else if (recording->manifest.transcript)
        action.audioSHA256 = recording->manifest.transcript->audioSHA256;
      // Now and then the action is killed before one of its changes, as a
      // computer may be switched off mid-way; what the launch finds counts.
      // A transcription asked for again waits in the queue when killed, for
      // a later sync: that one is killed in the syncs' own passes instead.
      const bool killed = std::bernoulli_distribution(0.3)(random);
      if (killed && *kind != UserActions::Kind::retranscription) {
        const bool done = killedOnce(home, action, random);
        std::printf("round %d: %s %s %s %s killed, %s\n", round, home.name.c_str(), UserActions::name(*kind),
                    action.id.c_str(), tag.c_str(), done ? "done" : "not done");
        if (done) actions.remember(std::move(action));
        return;
      }
      // A transcription or summary talks to the services, whose threads may
      // outlive the job: it runs in a child, so that the next fork is clean.
      if (*kind == UserActions::Kind::retranscription || *kind == UserActions::Kind::summary)
        childFailed = jobInChild(
                          home, [&](SyncCoordinator& each) { return perform(each, action); }, std::nullopt)
                          .exitCode != 0;
      else
        report = perform(coordinator(), action);
    }
    const bool done = !action.id.empty() && !childFailed && (!report || report->outcome == Outcome::success);
    std::printf("round %d: %s %s %s %s%s\n", round, home.name.c_str(), UserActions::name(*kind),
                action.id.c_str(), tag.c_str(), done ? "" : " (it failed)");
    EXPECT_TRUE(done) << home.name << " " << UserActions::name(*kind) << " " << action.id << " " << tag
                      << " failed";
    if (done) actions.remember(std::move(action));
  }

  // The user puts back from the Trash, where it was in the archive, the
  // last trashed copy of a recording a user deleted that is not in the
  // archive: true when there was one.
  bool putBack(const Home& home, const std::map<std::string, LocalRecording>& recordings,
               const ChangingCloud& cloud, UserActions::Action& action) const {
    if (!std::filesystem::exists(home.trash)) return false;
    const auto deleted = actions.deleted();
    // By recording: the copy trashed last, numbered in the order they came.
    std::map<std::string, std::pair<int, std::filesystem::path>> last;
    for (const auto& entry : std::filesystem::directory_iterator(home.trash)) {
      const auto name = entry.path().filename().string();
      if (!std::filesystem::is_regular_file(entry.path() / Manifest::fileName)) continue;
      const auto id = Archive::readManifest(entry.path()).id;
      if (!deleted.contains(id) || cloud.deleted().contains(id) || recordings.contains(id)) continue;
      const int number = std::stoi(name.substr(0, name.find(' ')));
      if (!last.contains(id) || last[id].first < number) last[id] = {number, entry.path()};
    }
    for (const auto& [id, copy] : last) {
      // "N YYYY-MM-DD_HHMM title": back into YYYY/MM of the archive.
      const auto name = copy.second.filename().string();
      const auto leaf = name.substr(name.find(' ') + 1);
      const auto place = home.config.paths.archive / leaf.substr(0, 4) / leaf.substr(5, 2) / leaf;
      if (std::filesystem::exists(place)) continue;
      std::filesystem::create_directories(place.parent_path());
      std::filesystem::rename(copy.second, place);
      action.id = id;
      return true;
    }
    return false;
  }

  // An action on a recording as the application asks for it.
  static JobReport perform(SyncCoordinator& coordinator, const UserActions::Action& action) {
    switch (action.kind) {
    case UserActions::Kind::turnText:
      return coordinator.editRecording(action.id, RecordingChange::turnText({0, 1}, action.mark));
    case UserActions::Kind::speakerName:
      return coordinator.editRecording(action.id, RecordingChange::speakerName("speaker_0", action.mark));
    case UserActions::Kind::title:
      return coordinator.editRecording(action.id, RecordingChange::title(action.mark));
    case UserActions::Kind::retranscription:
      return coordinator.retranscribe({action.id}, JobOrigin::user);
    case UserActions::Kind::summary:
      return coordinator.regenerateSummary(action.id);
    default:
      return coordinator.deleteRecordings({action.id});
    }
  }

  // A job of `home`'s coordinator in a traced child, which ends with 0 when
  // the job succeeded; killed, or one change failing, as `plan` says.
  static test::ChangeTracer::End jobInChild(const Home& home,
                                            const std::function<JobReport(SyncCoordinator&)>& job,
                                            const std::optional<test::ChangeTracer::KillPlan>& plan) {
    return test::ChangeTracer(home.log).run(
        [&] {
          SyncCoordinator coordinator(home.launched(), home.dependencies(-1));
          return job(coordinator).outcome == Outcome::success ? 0 : 3;
        },
        plan, std::chrono::minutes(3));
  }

  // The action on `home`, killed before one of its changes to the files (or
  // not at all, when it makes fewer), then the next launch's recovery.
  // Whether it shows in the archive then: if so it must reach every
  // computer, else none.
  static bool killedOnce(const Home& home, const UserActions::Action& action, std::mt19937& random) {
    const bool deletion = action.kind == UserActions::Kind::deletion;
    const test::ChangeTracer::KillPlan plan{
        test::ChangeTracer::Change::step, std::uniform_int_distribution<int>(1, deletion ? 14 : 7)(random),
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 300'000)(random))};
    jobInChild(
        home, [&](SyncCoordinator& coordinator) { return perform(coordinator, action); }, plan);
    SyncCoordinator(home.launched(), home.dependencies(-1)).recoverRecordings();
    const auto recordings = home.archive().scan().recordings;
    const auto found = recordings.find(action.id);
    if (deletion) return found == recordings.end();
    return found != recordings.end() &&
           correctionsOf(found->second, action.kind).find(action.tag) != std::string::npos;
  }

  // A sync to its end in which one seeded change of the files fails, as on a
  // full disk, and the sync goes on from there.
  static void syncWithAFailedChange(const Home& home, std::mt19937& random) {
    const bool write = std::uniform_int_distribution<int>(0, 1)(random) == 0;
    const test::ChangeTracer::KillPlan plan{write ? test::ChangeTracer::Change::write
                                                  : test::ChangeTracer::Change::step,
                                            std::uniform_int_distribution<int>(1, write ? 160 : 120)(random),
                                            {},
                                            ENOSPC};
    const auto end = jobInChild(
        home,
        [](SyncCoordinator& coordinator) { return coordinator.sync(SyncScope::changed, JobOrigin::user); },
        plan);
    std::printf("  %s synced to its end, %s %s %d of %d\n", home.name.c_str(),
                end.failed ? "failing" : "without failing", write ? "write" : "step", plan.count,
                write ? end.writes : end.steps);
  }

  // The user's "try the failed recordings again", to its end.
  static void retryFailed(const Home& home) {
    const auto end = jobInChild(
        home, [](SyncCoordinator& coordinator) { return coordinator.retryFailed(JobOrigin::user); },
        std::nullopt);
    EXPECT_EQ(end.exitCode, 0) << home.name << ": the retry failed";
  }

  // Whether the cloud ever had `id`.
  static bool fromCloud(const ChangingCloud& cloud, const std::string& id) {
    return cloud.live().contains(id) || cloud.deleted().contains(id);
  }

  // What holds even between kills: manifests that read, no torn audio, no
  // recording twice, no speaker name given here undone by an older one.
  void checkBetweenKills(const Home& home, const ChangingCloud& cloud) const {
    SCOPED_TRACE(home.name);
    for (const auto& state : {home.config.paths.state(), home.config.paths.storageState()})
      if (std::filesystem::exists(state)) {
        EXPECT_FALSE(nlohmann::json::parse(readFile(state), nullptr, false).is_discarded()) << state;
      }
    checkOwnSpeakerNames(home);
    std::set<std::string> ids;
    const auto root = home.config.paths.archive;
    if (!std::filesystem::exists(root)) return;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      if (entry.path().filename() != Manifest::fileName ||
          isLeftoverName(entry.path().parent_path().filename()))
        continue;
      Manifest manifest;
      try {
        manifest = Archive::readManifest(entry.path().parent_path());
      } catch (const std::exception& error) {
        ADD_FAILURE() << entry.path() << " does not read: " << error.what();
        continue;
      }
      EXPECT_TRUE(ids.insert(manifest.id).second) << manifest.id << " is in the archive twice";
      for (const auto& file : std::filesystem::directory_iterator(entry.path().parent_path())) {
        const auto name = file.path().filename().string();
        if (name.starts_with("audio.") && fromCloud(cloud, manifest.id)) {
          EXPECT_TRUE(cloud.served(manifest.id, Digest::sha256HexOfFile(file.path())))
              << file.path() << " is not audio the cloud served whole";
        }
      }
    }
  }

  // The objects of the storage's recording folders by recording and name,
  // with their SHA-256 when `read`, else with their ETag.
  std::map<std::string, Files> storedRecordings(bool read = true) const {
    const auto client = server_->client();
    const auto folder = key("recordings/");
    std::map<std::string, Files> stored;
    for (const auto& entry : client.listAll(folder)) {
      const auto rest = entry.key.substr(folder.size());
      const auto slash = rest.find('/');
      const auto file = files_ / "object";
      if (read) client.get(entry.key, file);
      stored[rest.substr(0, slash)][rest.substr(slash + 1)] =
          read ? Digest::sha256HexOfFile(file) : entry.etag;
    }
    return stored;
  }

  // A manifest in the storage names only objects that are there.
  void checkStoredManifests() const {
    const auto client = server_->client();
    for (const auto& [id, files] : storedRecordings(false)) {
      if (!files.contains(std::string(Manifest::fileName))) continue;
      const auto manifest = files_ / "manifest" / Manifest::fileName;
      std::filesystem::create_directories(manifest.parent_path());
      client.get(key("recordings/" + id + "/" + std::string(Manifest::fileName)), manifest);
      for (const auto& name : namedBy(Archive::readManifest(manifest.parent_path())))
        EXPECT_TRUE(files.contains(name))
            << "the storage's manifest of " << id << " names " << name << ", which the storage lacks";
    }
  }

  // Notes each version of a recording's manifest and corrections file that
  // the storage holds after `synced` synced in `round`: a version that
  // appears then was changed on that computer, by its user or by its own
  // pass (a failure record, a refinement), and uploaded by it.
  void noteStoredVersions(const Home& synced, int round) {
    const auto client = server_->client();
    for (const auto& [id, files] : storedRecordings(false))
      for (const auto name : {Manifest::fileName, Manifest::transcriptEditsFile}) {
        const auto found = files.find(std::string(name));
        if (found == files.end()) continue;
        auto& last = storedETags_[{id, std::string(name)}];
        if (last == found->second) continue;
        last = found->second;
        const auto file = files_ / "version";
        client.get(key("recordings/" + id + "/" + std::string(name)), file);
        storedVersions_[{id, std::string(name)}].try_emplace(Digest::sha256HexOfFile(file),
                                                             StoredVersion{synced.name, round});
      }
  }

  // One version of every recording the cloud has and the users brought in
  // and did not delete, the same in both homes and in the storage, whole
  // and bound by its manifest.
  std::set<std::string> checkConverged(const ChangingCloud& cloud) const {
    std::set<std::string> expected = keptRemoved(cloud);
    for (const auto& [id, recording] : cloud.live()) expected.insert(id);
    expected.merge(actions.added());
    for (const auto& id : actions.gone()) expected.erase(id);
    const auto stored = storedRecordings();
    std::set<std::string> storedIDs;
    for (const auto& [id, files] : stored) storedIDs.insert(id);
    // Either end is right for an undecided one, as long as it is the same everywhere.
    for (const auto& id : actions.undecided())
      if (!storedIDs.contains(id)) expected.erase(id);
    EXPECT_EQ(storedIDs, expected) << "the storage's recordings";

    std::map<std::string, LocalRecording> first;
    for (const auto& home : homes) {
      SCOPED_TRACE(home->name);
      const auto scan = home->archive().scan();
      EXPECT_TRUE(scan.broken.empty())
          << scan.broken.size() << " broken folders, first " << scan.broken.front();
      std::set<std::string> ids;
      for (const auto& [id, recording] : scan.recordings) ids.insert(id);
      EXPECT_EQ(ids, expected) << "the archive's recordings";
      for (const auto& [id, recording] : scan.recordings) {
        SCOPED_TRACE(id);
        checkRecording(recording, cloud);
        const auto files = fileHashes(recording.dir);
        if (const auto found = stored.find(id); found != stored.end()) {
          EXPECT_EQ(files, found->second) << "the files differ from the storage's";
        }
        if (const auto other = first.find(id); other != first.end()) {
          EXPECT_EQ(recording.dir.filename(), other->second.dir.filename()) << "the folder names differ";
          EXPECT_EQ(files, fileHashes(other->second.dir)) << "the files differ between the homes";
        }
      }
      if (first.empty()) first = scan.recordings;
      checkNoLeftovers(*home);
      checkTrash(*home, cloud);
    }
    return expected;
  }

  // Recordings the cloud deleted that a home keeps, marked as removed: the
  // Trash is held back when none of a home's Plaud recordings is still
  // listed (as after a login to another account), and the mark then travels
  // with the recording.
  std::set<std::string> keptRemoved(const ChangingCloud& cloud) const {
    std::set<std::string> kept;
    for (const auto& home : homes)
      for (const auto& [id, recording] : home->archive().scan().recordings)
        if (cloud.deleted().contains(id) && !cloud.live().contains(id)) kept.insert(id);
    return kept;
  }

  static void checkRecording(const LocalRecording& recording, const ChangingCloud& cloud) {
    const auto& manifest = recording.manifest;
    const auto& folder = recording.dir;
    ASSERT_TRUE(manifest.audio);
    if (const auto live = cloud.live().find(manifest.id); live != cloud.live().end()) {
      EXPECT_EQ(readFile(folder / manifest.audio->file), live->second.audio)
          << "not the cloud's newest audio";
    } else if (cloud.deleted().contains(manifest.id)) {
      EXPECT_TRUE(manifest.removedFromCloudAt) << "deleted in the cloud but neither trashed nor marked";
      EXPECT_TRUE(cloud.served(manifest.id, manifest.audio->sha256)) << "audio the cloud never served";
    }
    EXPECT_EQ(Digest::sha256HexOfFile(folder / manifest.audio->file), manifest.audio->sha256);
    for (const auto& name : fileHashes(folder)) {
      EXPECT_TRUE(namedBy(manifest).contains(name.first) || name.first == Manifest::transcriptEditsFile)
          << name.first << " is not named by the manifest";
      EXPECT_FALSE(isLeftoverName(name.first)) << name.first;
    }
    ASSERT_TRUE(manifest.transcript) << "not transcribed";
    EXPECT_EQ(manifest.transcript->audioSHA256, manifest.audio->sha256) << "the transcript is of other audio";
    ASSERT_TRUE(manifest.transcript->transcriptSHA256);
    const auto transcript = *manifest.transcript->transcriptSHA256;
    EXPECT_EQ(Digest::sha256HexOfFile(folder / manifest.transcript->rawFile), transcript);
    ASSERT_TRUE(manifest.cleanup) << "not cleaned";
    EXPECT_EQ(manifest.cleanup->transcriptSHA256, transcript);
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / manifest.cleanup->file));
    ASSERT_TRUE(manifest.summary) << "not summarised";
    EXPECT_EQ(manifest.summary->transcriptSHA256, transcript);
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / manifest.summary->file));
  }

  static void checkNoLeftovers(const Home& home) {
    for (const auto& root : {home.config.paths.archive, home.config.paths.appSupport})
      for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        EXPECT_FALSE(isLeftoverName(entry.path().filename().string())) << entry.path();
    const auto temporary = home.config.paths.appSupport / "storage.tmp";
    EXPECT_TRUE(!std::filesystem::exists(temporary) || std::filesystem::is_empty(temporary)) << temporary;
  }

  // Only recordings the cloud or a user deleted go to the Trash whole.
  void checkTrash(const Home& home, const ChangingCloud& cloud) const {
    if (!std::filesystem::exists(home.trash)) return;
    const auto deleted = actions.deleted();
    for (const auto& entry : std::filesystem::directory_iterator(home.trash)) {
      if (!std::filesystem::is_regular_file(entry.path() / Manifest::fileName)) continue;
      const auto id = Archive::readManifest(entry.path()).id;
      EXPECT_TRUE(cloud.deleted().contains(id) || deleted.contains(id)) << entry.path() << " is in the Trash";
    }
  }

  // Every byte of both Trashes, for looking for a correction's tag.
  std::string trashedBytes() const {
    std::string bytes;
    for (const auto& home : homes)
      if (std::filesystem::exists(home->trash))
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home->trash))
          if (entry.is_regular_file()) bytes += readFile(entry.path()) + '\n';
    return bytes;
  }

  // Where a correction of `kind` shows in a recording: its title, or the
  // file of its transcript's corrections.
  static std::string correctionsOf(const LocalRecording& recording, UserActions::Kind kind) {
    if (kind == UserActions::Kind::title)
      return recording.manifest.title ? recording.manifest.title->text : "";
    const auto edits = recording.dir / Manifest::transcriptEditsFile;
    return std::filesystem::exists(edits) ? readFile(edits) : "";
  }

  // Who first uploaded the version of the file that holds a correction of
  // `kind` that the recording has now; none when no sync uploaded it.
  std::optional<StoredVersion> storedVersionOf(const LocalRecording& recording,
                                               UserActions::Kind kind) const {
    const std::string name(kind == UserActions::Kind::title ? Manifest::fileName
                                                            : Manifest::transcriptEditsFile);
    const auto file = recording.dir / name;
    const auto versions = storedVersions_.find({recording.manifest.id, name});
    if (versions == storedVersions_.end() || !std::filesystem::exists(file)) return std::nullopt;
    const auto found = versions->second.find(Digest::sha256HexOfFile(file));
    if (found == versions->second.end()) return std::nullopt;
    return found->second;
  }

  // The last correction of each kind of each recording left is in both
  // archives (they agree, as checked before), or lost to the other
  // computer's change of the same file and kept in a Trash; a correction
  // of a transcript goes with it when other audio came and was transcribed
  // anew, or when a user had the recording transcribed again later. A
  // computer's correction is never undone by its own earlier one when the
  // other computer did not touch the same file since: neither its user nor
  // its own pass (a failure record, a refinement) that it uploaded.
  void checkActions(const std::set<std::string>& expected) const {
    using Kind = UserActions::Kind;
    const auto recordings = homes.front()->archive().scan().recordings;
    const auto trashed = trashedBytes();
    std::map<std::pair<std::string, Kind>, const UserActions::Action*> last;
    for (const auto& action : actions.done())
      if (!action.mark.empty()) last[{action.id, action.kind}] = &action;
    // A title, a transcription and a summary change the manifest; the other corrections, their own file.
    const auto inManifest = [](Kind kind) {
      return kind == Kind::title || kind == Kind::retranscription || kind == Kind::summary;
    };
    // A deletion, a put back and an import change every file: a recording
    // the other computer deleted comes back, when its user puts it back, in
    // the version that computer had, and the later one goes to the Trash.
    const auto wholeRecording = [](Kind kind) {
      return kind == Kind::deletion || kind == Kind::putBack || kind == Kind::import || kind == Kind::inbox;
    };
    const auto sameFile = [&](Kind one, Kind other) {
      return wholeRecording(one) || wholeRecording(other) || inManifest(one) == inManifest(other);
    };
    for (const auto& [what, action] : last) {
      const auto recording = recordings.find(action->id);
      if (!expected.contains(action->id) || recording == recordings.end()) continue;
      if (action->kind != Kind::title && recording->second.manifest.audio &&
          recording->second.manifest.audio->sha256 != action->audioSHA256)
        continue;
      if (action->kind != Kind::title && actions.transcribedAgainAfter(*action)) continue;
      SCOPED_TRACE(action->home + " " + UserActions::name(action->kind) + " " + action->id + " " +
                   action->tag);
      const auto final = correctionsOf(recording->second, action->kind);
      if (final.find(action->tag) != std::string::npos) continue;
      EXPECT_NE(trashed.find(action->tag), std::string::npos) << "neither in the archives nor in a Trash";
      // Other audio after a title rewrites the manifest on both computers:
      // the one pushed first wins the conflict, and an older title with it.
      if (action->kind == Kind::title && recording->second.manifest.audio &&
          recording->second.manifest.audio->sha256 != action->audioSHA256)
        continue;
      const auto finalVersion = storedVersionOf(recording->second, action->kind);
      for (const auto& earlier : actions.done()) {
        if (earlier.id != action->id || earlier.kind != action->kind || earlier.home != action->home ||
            earlier.round >= action->round || final.find(earlier.tag) == std::string::npos)
          continue;
        // The file both computers changed goes to the version in the
        // storage, and the later correction to the Trash: the other
        // computer touched it when the version kept is one it uploaded
        // after the earlier correction.
        const bool otherTouched =
            std::any_of(actions.done().begin(), actions.done().end(),
                        [&](const auto& other) {
                          return other.id == action->id && other.home != action->home &&
                                 sameFile(other.kind, action->kind) && other.round > earlier.round;
                        }) ||
            (finalVersion && finalVersion->home != action->home && finalVersion->round >= earlier.round);
        EXPECT_TRUE(otherTouched) << "undone by " << earlier.tag << ", made on the same computer before it";
      }
    }
  }

  // Syncs until `wanted` of them were killed, the users acting between them,
  // then two syncs of each computer without kills; everything converged.
  void runLoop(int wanted) {
    const auto chosen = seed();
    SCOPED_TRACE("VELMORA_CRASH_SEED=" + std::to_string(chosen));
    std::mt19937 random(chosen);
    ChangingCloud cloud(plaud, random);
    for (int index = 0; index < 5; ++index) cloud.add();

    std::map<std::string, int> killsIn;
    int killed = 0;
    for (int round = 0; killed < wanted; ++round) {
      ASSERT_LT(round, wanted * 4) << "too few syncs could be killed";
      const auto& home = *homes[round % 2];
      const auto changes = cloud.change();
      act(round, home, random, cloud);
      const auto plan = planKill(random, killsIn);
      const auto end = runSync(home, plan, {static_cast<unsigned>(random()), lossEvery()});
      noteStoredVersions(home, round);
      if (end.killedIn) {
        ++killed;
        ++killsIn[end.killedIn->name];
      }
      std::printf("round %d: cloud%s; %s killed in %s\n", round, changes.c_str(), home.name.c_str(),
                  end.killedIn ? end.killedIn->name : "(no kill: it ended)");
      std::fflush(stdout);
      for (const auto& each : homes) checkBetweenKills(*each, cloud);
      checkStoredManifests();
      // The other computer syncs to the end now and then, as computers do;
      // every other time one of its changes fails.
      const auto& other = *homes[(round + 1) % 2];
      if (round % 6 == 2) runSync(other, std::nullopt);
      if (round % 6 == 5) syncWithAFailedChange(other, random);
      if (round % 6 == 2 || round % 6 == 5) noteStoredVersions(other, round);
      if (HasFailure()) return;
    }
    for (const auto& [phase, count] : killsIn) std::printf("%d kills in %s\n", count, phase.c_str());

    // A change that failed may leave a transcription or a refinement waiting
    // for its retry: each user asks for it now.
    for (const auto& home : homes) retryFailed(*home);
    const int lastRound = std::numeric_limits<int>::max();
    for (int time = 0; time < 2; ++time)
      for (const auto& home : homes) {
        EXPECT_TRUE(runSync(*home, std::nullopt).succeeded) << home->name << ": a sync without kills failed";
        noteStoredVersions(*home, lastRound);
      }
    checkActions(checkConverged(cloud));
    checkSpeakerNames();
  }

  // Each speaker this computer's user named has that name here, or one the
  // other computer's user gave: never an older one given here.
  void checkOwnSpeakerNames(const Home& home) const {
    const auto names = home.speakerNames();
    std::map<std::string, const UserActions::Action*> latest;
    for (const auto& action : actions.done())
      if (action.kind == UserActions::Kind::speakerEverywhere && action.home == home.name)
        latest[action.id] = &action;
    for (const auto& [speaker, action] : latest) {
      const auto found = names.find(speaker);
      ASSERT_NE(found, names.end()) << speaker << " lost the name " << action->tag;
      for (const auto& earlier : actions.done()) {
        if (earlier.kind != action->kind || earlier.home != home.name || earlier.id != speaker ||
            earlier.round >= action->round)
          continue;
        EXPECT_NE(found->second, earlier.mark)
            << speaker << " named " << action->tag << ", undone by " << earlier.tag << ", given here before";
      }
    }
  }

  // Both settings files and the storage hold one set of speaker names, each
  // one a user gave, and no computer's name gave way to an older one of its own.
  void checkSpeakerNames() const {
    const auto names = homes.front()->speakerNames();
    for (const auto& home : homes) EXPECT_EQ(home->speakerNames(), names) << home->name << "'s speaker names";
    if (!names.empty()) {
      const auto file = files_ / "speaker-names.json";
      server_->client().get(key(std::string(BucketLayout::speakerNamesKey)), file);
      EXPECT_EQ(BucketSpeakerNames::decode(readFile(file)), names) << "the storage's speaker names";
    }
    for (const auto& [speaker, name] : names)
      EXPECT_TRUE(std::any_of(actions.done().begin(), actions.done().end(),
                              [&](const auto& action) { return action.mark == name; }))
          << speaker << ": " << name << " is a name no user gave";
    for (const auto& home : homes) {
      SCOPED_TRACE(home->name);
      checkOwnSpeakerNames(*home);
    }
  }

  test::FakePlaudService plaud;
  test::ProcessingServices processing;
  // Where the homes are when they are not in the temporary folder; it goes after them.
  std::optional<test::WholeSecondFileSystem> wholeSeconds;
  std::optional<test::ExFatFileSystem> exFat;
  std::vector<std::unique_ptr<Home>> homes;
  UserActions actions;
  // By recording and file name: the last ETag seen in the storage, and each
  // version's SHA-256 with its first upload.
  std::map<std::pair<std::string, std::string>, std::string> storedETags_;
  std::map<std::pair<std::string, std::string>, std::map<std::string, StoredVersion>> storedVersions_;
};

TEST_F(SyncCrashLoopTest, TwoComputersKilledInEveryPhaseConvergeAndLoseNothing) {
  ASSERT_NO_FATAL_FAILURE(makeHomes(std::filesystem::temp_directory_path()));
  runLoop(kills());
}

// Where stamps keep whole seconds, a file rewritten within the second keeps
// them: only the racy-clean rule tells it from the file that was recorded.
TEST_F(SyncCrashLoopTest, OnAFileSystemOfWholeSecondsTooNothingIsLost) {
  wholeSeconds.emplace();
  if (const auto& reason = wholeSeconds->skipReason()) GTEST_SKIP() << *reason;
  ASSERT_NO_FATAL_FAILURE(makeHomes(*wholeSeconds / ""));
  runLoop(std::max(1, kills() / 2));
}

// With the archives on an exFAT volume (a memory card, a USB drive), which
// ignores case, refuses unnamed files and keeps no change time.
TEST_F(SyncCrashLoopTest, WithTheArchivesOnExFatTooNothingIsLost) {
  // Room for the recordings and the Trash of many kills.
  exFat.emplace("1G");
  if (const auto& reason = exFat->skipReason()) GTEST_SKIP() << *reason;
  ASSERT_NO_FATAL_FAILURE(makeHomes(std::filesystem::temp_directory_path(), *exFat / ""));
  runLoop(std::max(1, kills() / 2));
}

} // namespace
} // namespace velmora

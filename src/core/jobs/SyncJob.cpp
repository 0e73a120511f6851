#include "core/jobs/SyncJob.h"

#include "core/archive/Archive.h"
#include "core/bucket/BucketPass.h"
#include "core/foundation/Atomic.h"
#include "core/foundation/Log.h"
#include "core/http/CurlTransport.h"
#include "core/refine/RefineExecutor.h"
#include "core/refine/RefinePass.h"
#include "core/sync/SyncRun.h"
#include "core/transcribe/TranscribePass.h"

#include <sys/stat.h>
#include <unistd.h>

namespace velmora::SyncJob {

namespace {

// A failure here leaves the old names in some transcripts; the sync itself
// goes on as if nothing had happened.
void renderSpeakerNames(const Config& config, const JobDependencies& deps, std::stop_token cancelled) {
  if (!deps.applySpeakerNames) return;
  try {
    deps.applySpeakerNames(config, deps.timeZone, std::move(cancelled));
  } catch (...) {
    Log::transcribe().error("cannot render the transcripts again: {}",
                            priv(describeError(std::current_exception())));
  }
}

// A title or summary saved by a run killed before it renamed the folder:
// without a refinement pass to name folders, nothing else would. An
// imported file's name waits for that pass, as before.
void nameFoldersLeftBehind(const Archive& archive, const ArchiveScan& scan) {
  for (const auto& [id, recording] : scan.recordings) {
    const auto& manifest = recording.manifest;
    if ((manifest.title || manifest.summary) && RefinePass::needsRename(recording))
      RefineExecutor::nameFolder(archive, recording);
  }
}

// Staging folders, part files and earlier audio that a killed run left would
// stay for ever; a staging folder would stop a later run of the same
// recording. A recording placed from one is named as a pull would have
// named it. A failure only waits for the next sync.
void clearArchiveLeftovers(const Config& config, Timestamp runStart, const Trash& trash,
                           const std::string& timeZone, const ArchiveScans& scans) {
  try {
    const Archive archive(config.paths.archive, timeZone);
    const bool followsTitle = config.settings.processing.renameFolders;
    archive.clearStagingLeftovers(followsTitle);
    const auto scan = scans.cache.scan(archive);
    archive.clearRecordingLeftovers(runStart, trash, *scan, scans.lastSweep);
    if (followsTitle) nameFoldersLeftBehind(archive, *scan);
  } catch (...) {
    Log::archive().error("cannot clear what an interrupted run left: {}",
                         pub(describeError(std::current_exception())));
  }
}

// The temporary files of atomic writes in `folder` last written before `before`.
void clearTemporaryFiles(const std::filesystem::path& folder, Timestamp before) {
  std::error_code failure;
  std::filesystem::directory_iterator entries(folder, failure);
  for (; !failure && entries != std::filesystem::directory_iterator(); entries.increment(failure)) {
    const auto& path = entries->path();
    const auto name = path.filename().string();
    struct stat info {};
    if (!Atomic::isTemporaryName(name) || ::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        !(Timestamp::fromParts(info.st_mtim.tv_sec, info.st_mtim.tv_nsec) < before))
      continue;
    if (::unlink(path.c_str()) == 0)
      Log::sync().info("temporary file {} of an interrupted write removed", pub(name));
  }
}

// The temporary file of an atomic write of state.json, the settings, a key
// or the record of a summary written, that a kill cut short, would stay
// beside it for ever. One last written since the run began may belong to a
// write still under way, and stays. A failure only waits for the next sync.
void clearSupportLeftovers(const Config& config, Timestamp before) {
  for (const auto& folder : {config.paths.appSupport, config.paths.writtenSummaries()})
    clearTemporaryFiles(folder, before);
}

// With the configuration as it stands when the phase begins: names the
// storage pull read again are already in it.
std::optional<PhaseSummary> transcribe(const SyncConfig& shared, const JobDependencies& deps,
                                       const JobControl& control, std::stop_token cancelled) {
  auto pass = TranscribePass::forConfig(shared.state().config, deps.scribe, deps.localEngine, deps.timeZone);
  if (!pass) return std::nullopt;
  pass->progress = control.reporter();
  pass->stop = control.stop();
  pass->cancel = std::move(cancelled);
  return pass->syncPhase(TranscribePass::Mode::normal, deps.clock);
}

// Refines what is new within the pass's budget, with the configuration as it
// stands when the phase begins; nothing when there is nothing to refine with.
std::optional<PhaseSummary> refine(const SyncConfig& shared, const JobDependencies& deps,
                                   const JobControl& control, std::stop_token cancelled) {
  auto pass = RefinePass::forConfig(shared.state().config, deps.models, deps.timeZone, deps.trash);
  if (!pass) return std::nullopt;
  pass->progress = control.reporter();
  pass->stop = control.stop();
  pass->cancel = std::move(cancelled);
  return pass->phase(RefinePassOptions{.timeBudget = RefinePass::timeBudget}, deps.clock);
}

// The storage's two phases, when the storage can be used, planned from the
// scans the coordinator keeps. Speaker names the pull brings in reach the
// later phases through the shared configuration.
std::optional<BucketPhases> storagePhases(const Config& config, SyncConfig& shared,
                                          const JobDependencies& deps, const JobControl& control,
                                          std::stop_token cancelled, const ArchiveScans& scans) {
  auto pass = BucketPass::forConfig(config, deps.bucket ? deps.bucket : CurlTransport::storage(), deps.trash,
                                    deps.timeZone, deps.clock);
  if (!pass) return std::nullopt;
  pass->scanThrough(scans.cache);
  pass->progress = control.reporter();
  pass->stop = control.stop();
  pass->cancel = std::move(cancelled);
  if (deps.audioProbe && deps.audioDecoder)
    pass->imports.emplace(Archive(config.paths.archive, deps.timeZone), deps.audioProbe, deps.audioDecoder);
  return pass->phases(deps.clock, [&shared] { shared.reloadSpeakerNames(); });
}

} // namespace

void clearLeftovers(const Config& config, Timestamp runStart, const Trash& trash, const std::string& timeZone,
                    const ArchiveScans& scans) {
  clearSupportLeftovers(config, runStart);
  clearArchiveLeftovers(config, runStart, trash, timeZone, scans);
}

JobKind kind(SyncScope scope) { return scope == SyncScope::full ? JobKind::fullCheck : JobKind::sync; }

JobReport run(SyncScope scope, JobOrigin origin, const Config& config, const JobDependencies& deps,
              const JobControl& control, std::stop_token cancelled, const ArchiveScans& scans) {
  clearLeftovers(config, deps.clock.now(), deps.trash, deps.timeZone, scans);
  renderSpeakerNames(config, deps, cancelled);
  SyncConfig shared(config);
  const SyncOptions options{.full = scope == SyncScope::full};
  SyncPhases phases;
  SyncRun::DeletionRecorder recordDeletions;
  if (deps.storageDeletions)
    recordDeletions = [&](const std::vector<std::string>& ids, Timestamp at) {
      deps.storageDeletions(config, ids, at);
    };
  phases.plaud = SyncRun::plaudPhase(config, deps.api, deps.storage, options, deps.clock, deps.clientOptions,
                                     deps.timeZone, deps.trash, recordDeletions, control.reporter(),
                                     control.stop(), cancelled);
  phases.transcription = [&](Outcome) { return transcribe(shared, deps, control, cancelled); };
  phases.refine = [&](Outcome) { return refine(shared, deps, control, cancelled); };
  phases.bucket = storagePhases(config, shared, deps, control, cancelled, scans);
  const auto result = SyncRun::run(config, options, deps.clock, origin == JobOrigin::background, phases,
                                   control.stop(), cancelled);
  return report(kind(scope), origin, result, shared.state());
}

JobReport report(JobKind kind, JobOrigin origin, const SyncRunResult& result,
                 const SyncConfig::State& shared) {
  auto report = result.cancelled ? JobReport::bare(kind, origin, Outcome::failure, JobProblem::cancelled())
                                 : JobReport::bare(kind, origin, result.outcome, std::nullopt);
  if (!result.cancelled) {
    if (origin == JobOrigin::background) report.notifications = result.notifications;
    if (result.refine) report.modelServers = result.refine->modelServers;
    if (result.transcription) report.speechModelLoads = result.transcription->speechModelLoads;
  }
  // Names read again are already in the settings file, whatever the ending:
  // were a cancelled run to drop them, the coordinator would keep the old
  // names and a later save would write them back over the new ones.
  if (shared.reloaded) report.speakerNames = shared.config.settings.transcription.speakerNames;
  return report;
}

} // namespace velmora::SyncJob

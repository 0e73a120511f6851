// Bringing the manifests up to date before a pass plans: failure records
// cleared on a retry, computed transcript hashes stored, folders named after
// their titles.

#include "core/archive/ArchiveError.h"
#include "core/archive/ArchiveLayout.h"
#include "core/archive/TitleText.h"
#include "core/foundation/Log.h"
#include "core/refine/RefineExecutor.h"
#include "core/refine/RefinePass.h"

namespace velmora {

namespace {

// Gives every write failure the one type ArchiveError. recordHashes catches that type and goes on,
// while clearFailures lets it through.
void writeManifest(const Manifest& manifest, const std::filesystem::path& dir) {
  try {
    Archive::writeManifest(manifest, dir);
  } catch (...) {
    throw ArchiveError::wrap(std::current_exception(), "write");
  }
}

// No set means every recording, an empty set means none.
bool isPlanned(const std::string& id, const std::optional<std::set<std::string>>& ids) {
  return !ids || ids->contains(id);
}

// A folder can be named after a user's title, a current summary, or an
// imported file's name.
bool canBeNamed(const Manifest& manifest, bool summaryCurrent) {
  if (manifest.title) return true;
  // A summary decides alone once it is there: an outdated one blocks naming even if the recording
  // also has an imported name.
  if (manifest.summary) return summaryCurrent;
  return manifest.importedName().has_value();
}

} // namespace

// A write that fails ends the loop with an ArchiveError. Records cleared before it stay cleared,
// on disk and in memory.
void RefinePass::clearFailures(Recordings& recordings, const std::optional<std::set<std::string>>& ids) {
  for (auto& [id, recording] : recordings) {
    if (!isPlanned(id, ids) || !recording.manifest.processingError) continue;
    auto manifest = recording.manifest;
    manifest.processingError.reset();
    writeManifest(manifest, recording.dir);
    recording.manifest = std::move(manifest);
    Log::models().info("{}: processing failure record cleared", pub(id));
  }
}

// Stores only hashes the planner computed itself, for all candidates and not just chosen ids. A
// failed write is logged and passed over, and the manifest keeps no hash, so a later pass computes
// it again.
void RefinePass::recordHashes(Recordings& recordings, const std::vector<RefineCandidate>& candidates) {
  for (const auto& candidate : candidates) {
    if (!candidate.shaComputed || !candidate.transcriptSHA256) continue;
    const auto found = recordings.find(candidate.id);
    if (found == recordings.end() || !found->second.manifest.transcript) continue;
    auto manifest = found->second.manifest;
    manifest.transcript->transcriptSHA256 = candidate.transcriptSHA256;
    try {
      writeManifest(manifest, found->second.dir);
      found->second.manifest = std::move(manifest);
    } catch (const ArchiveError& error) {
      Log::models().error("{}: cannot record the transcript hash: {}", pub(candidate.id),
                          pub(error.description()));
    }
  }
}

// Goes over the candidates twice, so that the number of renames is known before the first progress
// report. Recordings that need no rename go through nameFolder in the first round without
// progress.
void RefinePass::nameFolders(const Archive& archive, Recordings& recordings,
                             const std::vector<RefineCandidate>& candidates,
                             const std::optional<std::set<std::string>>& ids,
                             const ProgressReporter& progress) {
  std::vector<std::string> renames;
  for (const auto& candidate : candidates) {
    const auto found = recordings.find(candidate.id);
    if (!isPlanned(candidate.id, ids) || found == recordings.end() ||
        !canBeNamed(found->second.manifest, candidate.summaryCurrent))
      continue;
    if (needsRename(found->second))
      renames.push_back(candidate.id);
    else
      found->second = RefineExecutor::nameFolder(archive, found->second);
  }
  if (renames.empty()) return;

  const auto total = static_cast<int>(renames.size());
  progress(PassProgress(JobPhase::namingFolders, std::nullopt, 0, total));
  for (int index = 0; index < total; ++index) {
    const auto& id = renames[static_cast<std::size_t>(index)];
    const auto found = recordings.find(id);
    if (found == recordings.end()) continue;
    progress(PassProgress(JobPhase::namingFolders, id, index, total));
    // The result replaces the stored recording, since later steps write into the folder it names.
    found->second = RefineExecutor::nameFolder(archive, found->second);
    progress(PassProgress(JobPhase::namingFolders, std::nullopt, index + 1, total));
  }
}

// True only when the system may change the name and the change is due. A suffix that already
// stands for the wanted name is left alone, and so is one that differs from what the system last
// wrote, as after a rename by hand.
bool RefinePass::needsRename(const LocalRecording& recording) {
  const auto& manifest = recording.manifest;
  if (!manifest.title && !manifest.summary && !manifest.importedName()) return false;
  const auto leaf = recording.dir.filename().string();
  // A folder whose name does not begin with an identity is not renamed.
  if (!ArchiveLayout::isIdentity(ArchiveLayout::identity(leaf))) return false;
  const auto suffix = ArchiveLayout::suffix(leaf);
  const auto wanted = manifest.wantedFolderSuffix();
  // Where the volume refused the wanted name, the name it took is the one.
  if (TitleText::standsFor(suffix, wanted)) return false;
  // A bare identity carries no name anyone chose, so it can take the wanted one.
  if (!suffix) return true;
  // Only a name the system wrote last is the system's to change.
  return TitleText::standsFor(suffix, manifest.writtenFolderSuffix());
}

} // namespace velmora

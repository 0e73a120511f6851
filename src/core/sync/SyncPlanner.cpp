/*
 * Turns the cloud's list and the archive's recordings into a SyncPlan without touching either.
 * Listed recordings are taken in start order and become a check, a skip or a download, with
 * imports first claiming the downloads they stand for. Unlisted Plaud recordings are then marked
 * or trashed, subject to guards against lists that look unreliable. During the pass,
 * takenByArrivedImport applies the same claiming to imports that came in after planning.
 */
#include "core/sync/SyncPlanner.h"

#include "core/audio/ImportMatch.h"

#include <algorithm>
#include <unordered_set>

namespace velmora::SyncPlanner {

namespace {

using IDSet = std::unordered_set<std::string>;

bool isImport(const Manifest& manifest) { return manifest.origin == Manifest::importOrigin; }

// Stable, so that recordings starting at the same instant keep their order in the list.
std::vector<RecordingSummary> byStartTime(std::vector<RecordingSummary> recordings) {
  std::stable_sort(
      recordings.begin(), recordings.end(),
      [](const RecordingSummary& a, const RecordingSummary& b) { return a.startAt < b.startAt; });
  return recordings;
}

template <typename Item, typename ManifestOf>
void sortByStartThenID(std::vector<Item>& items, ManifestOf manifestOf) {
  // The ID breaks ties, so that the result does not hang on the order in which the items were
  // gathered.
  std::stable_sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
    const Manifest& first = manifestOf(a);
    const Manifest& second = manifestOf(b);
    if (first.startAt != second.startAt) return first.startAt < second.startAt;
    return first.id < second.id;
  });
}

ImportMatch::Span spanOf(const RecordingSummary& recording) {
  return {recording.startAt, recording.duration};
}

// The candidates the imports stand for. Each import claims at most one
// candidate, the nearest in time; an earlier import chooses first.
IDSet claimed(const std::vector<RecordingSummary>& candidates, std::vector<Manifest> imports) {
  sortByStartThenID(imports, [](const Manifest& manifest) -> const Manifest& { return manifest; });
  std::vector<RecordingSummary> remaining = candidates;
  IDSet result;
  for (const auto& import : imports) {
    // Built anew for each import, because the index that closest returns must point into
    // remaining, which shrinks with every claim.
    std::vector<ImportMatch::Span> spans;
    spans.reserve(remaining.size());
    for (const auto& candidate : remaining) spans.push_back(spanOf(candidate));
    const auto index = ImportMatch::closest(ImportMatch::span(import), spans);
    // An import without a match claims nothing and leaves the candidates to the later ones.
    if (!index) continue;
    result.insert(remaining[*index].id);
    // Taken out so that no second import claims it: of two imports matching one candidate, the
    // earlier gets it and the later must match another or none.
    remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(*index));
  }
  return result;
}

std::vector<Manifest> importsOf(const std::map<std::string, LocalRecording>& local) {
  std::vector<Manifest> imports;
  for (const auto& [id, recording] : local)
    if (isImport(recording.manifest)) imports.push_back(recording.manifest);
  return imports;
}

// Recordings that would not be downloaded anyway are left out, so that they cannot use up an
// import's single claim.
std::vector<RecordingSummary> downloadCandidates(const std::vector<RecordingSummary>& ordered,
                                                 const std::map<std::string, LocalRecording>& plaud,
                                                 const std::set<std::string>& deleted,
                                                 const std::set<std::string>& heldBack) {
  std::vector<RecordingSummary> candidates;
  for (const auto& recording : ordered)
    if (!heldBack.contains(recording.id) && !plaud.contains(recording.id) && !deleted.contains(recording.id))
      candidates.push_back(recording);
  return candidates;
}

// The first reason that applies wins. full comes last, so a copy whose duration differs is
// reported as durationChanged even in a full run.
SyncAction comparison(const RecordingSummary& remote, const LocalRecording& copy, bool full) {
  const Manifest& manifest = copy.manifest;
  if (!manifest.audio) return SyncAction::check(remote.id, CheckReason::noAudio);
  if (copy.filesMissing) return SyncAction::check(remote.id, CheckReason::filesMissing);
  if (manifest.durationMs != remote.duration)
    return SyncAction::check(remote.id, CheckReason::durationChanged);
  if (manifest.startAt != remote.startAt) return SyncAction::check(remote.id, CheckReason::startChanged);
  if (full) return SyncAction::check(remote.id, CheckReason::full);
  return SyncAction::skip(remote.id, SkipReason::upToDate);
}

bool sharesAnID(const std::map<std::string, LocalRecording>& plaud, const IDSet& listed) {
  return std::any_of(plaud.begin(), plaud.end(),
                     [&](const auto& entry) { return listed.contains(entry.first); });
}

// A deletion is remembered until the recording is back in the archive, or
// until the cloud stops listing it. A list that shares no recording with the
// archive (another account, say) says nothing about this archive's
// recordings, so it forgets nothing.
std::set<std::string> deletionsToForget(const std::set<std::string>& deleted,
                                        const std::map<std::string, LocalRecording>& plaud,
                                        const IDSet& listed, bool listSpeaksForArchive) {
  std::set<std::string> forget;
  for (const auto& id : deleted)
    if (plaud.contains(id) || (listSpeaksForArchive && !listed.contains(id))) forget.insert(id);
  return forget;
}

std::vector<const LocalRecording*> goneRecordings(const std::map<std::string, LocalRecording>& plaud,
                                                  const IDSet& listed) {
  std::vector<const LocalRecording*> gone;
  // A copy marked in an earlier pass is left out: it is not marked again, does not move to the
  // Trash here and does not count towards the mass limits.
  for (const auto& [id, recording] : plaud)
    if (!listed.contains(recording.manifest.id) && !recording.manifest.removedFromCloudAt)
      gone.push_back(&recording);
  sortByStartThenID(gone,
                    [](const LocalRecording* recording) -> const Manifest& { return recording->manifest; });
  return gone;
}

// Both limits must be exceeded, and reaching one exactly is not enough. The count keeps a small
// archive from tripping on the share alone, the share a large one on the count alone.
bool isMassDisappearance(std::size_t gone, std::size_t plaudRecordings) {
  return gone > static_cast<std::size_t>(trashMaxCount) &&
         static_cast<double>(gone) > static_cast<double>(plaudRecordings) * trashMaxShare;
}

} // namespace

// A manifest without an origin counts as Plaud's. One with an origin other than importOrigin would
// be neither here nor among the imports.
std::map<std::string, LocalRecording> fromPlaud(const std::map<std::string, LocalRecording>& local) {
  std::map<std::string, LocalRecording> plaud;
  for (const auto& [id, recording] : local)
    if (!recording.manifest.origin) plaud.emplace(id, recording);
  return plaud;
}

SyncPlan plan(const std::vector<RecordingSummary>& remote, const std::map<std::string, LocalRecording>& local,
              bool full, const std::set<std::string>& deleted, bool trashRemoved,
              const std::set<std::string>& heldBack) {
  const auto plaud = fromPlaud(local);
  const auto ordered = byStartTime(remote);
  // Claims are settled over all candidates before the loop, since which recording an import takes
  // depends on the others.
  const auto claimedByImports =
      claimed(downloadCandidates(ordered, plaud, deleted, heldBack), importsOf(local));

  SyncPlan plan;
  for (const auto& recording : ordered) {
    // No action at all, yet the recording still enters listed below, so its copy is not taken for
    // gone.
    if (heldBack.contains(recording.id)) continue;
    if (const auto copy = plaud.find(recording.id); copy != plaud.end()) {
      // A marked recording that is listed again gets two actions, first the clearing of its mark
      // and then its check or skip.
      if (copy->second.manifest.removedFromCloudAt)
        plan.actions.push_back(SyncAction::clearRemoved(recording.id));
      plan.actions.push_back(comparison(recording, copy->second, full));
    } else if (claimedByImports.contains(recording.id)) {
      // Claims come only from the download candidates, so a remembered deletion never lands here;
      // it falls through both branches and gets no action.
      plan.actions.push_back(SyncAction::skip(recording.id, SkipReason::imported));
    } else if (!deleted.contains(recording.id)) {
      plan.actions.push_back(SyncAction::download(recording.id));
    }
  }

  IDSet listed;
  for (const auto& recording : remote) listed.insert(recording.id);
  const bool overlaps = sharesAnID(plaud, listed);
  // Must come before the early return below. With an empty list overlaps is false, so only
  // deletions whose recording is back in the archive are forgotten.
  plan.forgetDeleted = deletionsToForget(deleted, plaud, listed, overlaps);

  if (remote.empty() && !plaud.empty()) {
    plan.suppressedRemovals = true;
    return plan;
  }

  const auto gone = goneRecordings(plaud, listed);
  // The Trash needs a list that shares a recording with the archive; otherwise the gone ones are
  // only marked. With no Plaud recordings gone is empty, and the choice has no effect.
  const bool useTrash =
      trashRemoved && !isMassDisappearance(gone.size(), plaud.size()) && (plaud.empty() || overlaps);
  for (const auto* recording : gone) {
    const auto& id = recording->manifest.id;
    plan.actions.push_back(useTrash ? SyncAction::trashRemoved(id) : SyncAction::markRemoved(id));
  }
  // Three recordings gone under a list sharing none with the archive give three markRemoved
  // actions and a count of 3. When the Trash was not asked for, the count stays 0.
  if (trashRemoved && !useTrash) plan.trashHeldBack = static_cast<std::int64_t>(gone.size());
  return plan;
}

bool takenByArrivedImport(const std::string& id, const std::vector<RecordingSummary>& downloads,
                          const std::set<std::string>& seen, const std::vector<Manifest>& archive) {
  std::vector<Manifest> arrived;
  for (const auto& manifest : archive)
    if (isImport(manifest) && !seen.contains(manifest.id)) arrived.push_back(manifest);
  // Spares the matching when no import is new since seen was taken.
  if (arrived.empty()) return false;
  // Matched against all downloads rather than this one alone: if a single new import fits two of
  // them, only the closest is given up and the other is still downloaded.
  return claimed(downloads, std::move(arrived)).contains(id);
}

} // namespace velmora::SyncPlanner

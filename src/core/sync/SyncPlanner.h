#pragma once

#include "core/archive/LocalRecording.h"
#include "core/archive/Manifest.h"
#include "core/plaud/PlaudModels.h"
#include "core/sync/SyncPlan.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace velmora {

// Decides what a Plaud pass does by comparing the cloud list with the
// archive. Pure: no file, network, clock or log access.
namespace SyncPlanner {

// A disappearance of more recordings than this, and of more than this share
// of the archive's Plaud recordings, is taken for a glitch of the cloud: the
// recordings are only marked, never moved to the Trash.
inline constexpr int trashMaxCount = 5;
inline constexpr double trashMaxShare = 0.25;

// `local` holds every recording of the archive scan, of every origin;
// `deleted` the recordings the user deleted, which must not come back;
// `heldBack` the recordings to leave alone this time.
SyncPlan plan(const std::vector<RecordingSummary>& remote, const std::map<std::string, LocalRecording>& local,
              bool full, const std::set<std::string>& deleted, bool trashRemoved,
              const std::set<std::string>& heldBack);

// The Plaud recordings of the archive: those whose manifest has no origin.
std::map<std::string, LocalRecording> fromPlaud(const std::map<std::string, LocalRecording>& local);

// Whether an import that arrived in the archive since the pass planned
// (a manifest of `archive` whose ID is not in `seen`) stands for the cloud
// recording `id`. Every planned download competes for the new imports.
bool takenByArrivedImport(const std::string& id, const std::vector<RecordingSummary>& downloads,
                          const std::set<std::string>& seen, const std::vector<Manifest>& archive);

} // namespace SyncPlanner

} // namespace velmora

#pragma once

#include "core/archive/Archive.h"
#include "core/archive/ArchiveScanCache.h"
#include "core/archive/Trash.h"
#include "core/bucket/BucketExecutor.h"
#include "core/bucket/BucketLedger.h"
#include "core/bucket/BucketListing.h"
#include "core/bucket/BucketLocalFiles.h"
#include "core/bucket/BucketPassReport.h"
#include "core/bucket/BucketPlan.h"
#include "core/bucket/BucketStateRepair.h"
#include "core/foundation/ProgressReporter.h"
#include "core/foundation/StopRequest.h"
#include "core/foundation/Timestamp.h"
#include "core/http/Transport.h"
#include "core/record/ImportStore.h"
#include "core/s3/S3Client.h"
#include "core/settings/Config.h"
#include "core/sync/BucketPhases.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

class BucketDeletions;
class BucketInboxTransfer;
class BucketNamesTransfer;

// Keeps this computer's archive and the storage folder in step during a
// sync, in two phases: the pull before the Plaud download, the push at the
// end. Neither phase fails: every error ends in its report, its log lines and
// the state files, so that the sync goes on with its other phases.
class BucketPass {
public:
  // How long a phase may go on before the rest waits for the next sync.
  static constexpr std::chrono::seconds defaultTimeBudget{900};

  Config config;
  S3Client client;
  Archive archive;
  Trash trash;
  ProgressReporter progress = ProgressReporter::none();
  StopRequest stop = StopRequest::none();
  std::chrono::nanoseconds timeBudget = defaultTimeBudget;
  // Inbox files are imported through it; without one the inbox is left alone.
  std::optional<ImportStore> imports;
  // The job's cancellation.
  std::stop_token cancel;

  // None when the storage is off, has no readable key or no valid endpoint.
  static std::optional<BucketPass> forConfig(const Config& config, std::shared_ptr<Transport> transport,
                                             Trash trash, const std::string& timeZone, WallClock clock);
  BucketPass(Config config, S3Client client, Trash trash, const std::string& timeZone);

  BucketPassReport pull(const WallClock& clock) const;
  // Runs only after a pull that listed, had no problem and was not cancelled.
  BucketPassReport push(const BucketPassReport& pull, const WallClock& clock) const;

  // Publishes the deletions made here at once: records them as pending, then
  // writes each tombstone and deletes the recording's objects. Only into a
  // folder whose marker shows it as this system's, and not while the key is
  // refused; otherwise they stay pending for the next push. Returns how many
  // were done; never fails.
  int deleteRecordings(const std::vector<std::string>& ids, Timestamp at) const;
  // Records the deletions as pending for the next push, without a request,
  // whenever the settings name a storage place, the copy on or off; nothing
  // otherwise. While the copy is off they join the state of the place the
  // file belongs to, whatever place the settings name meanwhile. Fails when
  // the storage state cannot be written.
  static void recordDeletions(const std::vector<std::string>& ids, Timestamp at, const Config& config);

  // The scans the pass plans from: those the application keeps, so that a
  // sync opens no manifest whose stamps vouch for it. They must outlive the
  // pass's phases. Until then the pass keeps scans of its own, started
  // from the application's scan index.
  void scanThrough(ArchiveScanCache& scans) { scans_ = &scans; }

  // The two phases for a sync run. `namesChanged` is called after a pull that
  // changed the speaker names in the settings file.
  BucketPhases phases(WallClock clock, std::function<void()> namesChanged) const;

private:
  // The working parts of a phase: the ledger on the state for this place,
  // and the executor over it.
  struct Phase {
    std::shared_ptr<BucketLedger> ledger;
    BucketExecutor executor;
    // What a repair of the state file left to make up for.
    BucketStateRepair repair;
  };

  // Fails when the storage state cannot be read now.
  Phase begin() const;
  // The working parts over a ledger already open.
  Phase over(std::shared_ptr<BucketLedger> ledger, BucketStateRepair repair) const;
  // As begin(); when it fails, the phase's report gets the problem and is
  // saved with the failed IDs, and there is none.
  std::optional<Phase> open(BucketPassReport& report, const std::vector<std::string>& failed,
                            const WallClock& clock) const;
  // The storage state a pull leaves to the push of the same sync, and what
  // its files were as the pull ended.
  struct LeftByPull {
    std::shared_ptr<BucketLedger> ledger;
    BucketStateStore::Version files;
  };
  // The push goes on with the state the pull left while nothing else wrote
  // its files since (the Plaud download records deletions in between);
  // otherwise as open().
  std::optional<Phase> openForPush(BucketPassReport& report, const std::vector<std::string>& failed,
                                   const WallClock& clock) const;
  void removeLeftovers(Timestamp started) const;
  // A phase's plan with what it was made of: the local recordings and their
  // measured files, and why audio the user put in place of a recording's own
  // could not be taken into its manifest, by recording ID.
  struct Planned {
    BucketPlan plan;
    std::map<std::string, LocalRecording> local;
    std::map<std::string, BucketLocalFiles> files;
    std::map<std::string, std::string> untakenAudio;
  };
  // Records what earlier versions left of deletions first.
  Planned plan(const BucketListing& listing, BucketLedger& ledger, const BucketDeletions& deletions,
               Timestamp now) const;
  // One call of the step loop, in stages.
  class StepLoop;
  void run(BucketPhase phase, const BucketExecutor& executor, BucketLedger& ledger,
           const BucketListing& listing, Timestamp started, const WallClock& clock, BucketPassReport& report,
           const std::set<std::string>& skip) const;
  // The inbox carried out by the phase's executor over its ledger.
  BucketInboxTransfer inbox(const BucketExecutor& executor, BucketLedger& ledger) const;
  // The IDs of the archive's recordings, as this pass scanned them.
  std::set<std::string> archivedIDs() const;
  // The transfer of the shared speaker names, over this pass's storage.
  BucketNamesTransfer speakerNames() const;
  void save(const BucketPassReport& report, const std::vector<std::string>& failed, Timestamp now) const;
  // The recordings of a repair that lost records it could not name: every
  // local one without records.
  void nameLostRecordings(BucketStateRepair& repair, const BucketLedger& ledger) const;
  // After a pull that reported the repair: what it made up for is over.
  void settleRepair(BucketStateRepair repair, const BucketPassReport& report) const;

  static std::optional<StoragePause> storagePauseOf(const Config& config);
  bool outOfTime(Timestamp started, const WallClock& clock) const;
  BucketLayout layout() const;

  std::string timeZone_;
  // The scans of the pass's phases: the push finds the archive as the pull
  // left it by the files' stamps, without reading every manifest again.
  std::shared_ptr<ArchiveScanCache> ownScans_;
  ArchiveScanCache* scans_;
  // Shared by the copies of the pass, as its scans are.
  std::shared_ptr<std::optional<LeftByPull>> leftByPull_ = std::make_shared<std::optional<LeftByPull>>();
};

} // namespace velmora

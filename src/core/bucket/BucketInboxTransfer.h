#pragma once

#include "core/bucket/BucketExecutor.h"
#include "core/bucket/BucketLedger.h"
#include "core/bucket/BucketListing.h"
#include "core/bucket/BucketPassReport.h"
#include "core/bucket/InboxImport.h"
#include "core/bucket/InboxObject.h"
#include "core/foundation/ProgressReporter.h"
#include "core/foundation/Timestamp.h"
#include "core/record/ImportStore.h"
#include "core/settings/Config.h"

#include <functional>
#include <set>
#include <stop_token>
#include <string>

namespace velmora {

// The storage's inbox as the pass carries it out: the pull imports the
// files its plan takes, one step each, and records the refused and those
// already held; the push deletes the files whose recording is safe in the
// storage. The inbox records go through the ledger after each file.
class BucketInboxTransfer {
public:
  BucketInboxTransfer(const Config& config, const BucketExecutor& executor, BucketLedger& ledger,
                      ProgressReporter progress, std::stop_token cancel);

  // `archived` holds the archive's recording IDs; `outOfTime` tells when
  // the rest waits for the next sync.
  void importFiles(const BucketListing& listing, const std::set<std::string>& archived, const ImportStore& imports,
                   const WallClock& clock, const std::function<bool()>& outOfTime,
                   BucketPassReport& report) const;
  void deleteFiles(const BucketListing& listing, BucketPassReport& report) const;

  // The requests for one file each, carried out by `executor` over its
  // storage and ledger.

  // Downloads one inbox file into the temporary folder and hands it to the
  // import store; the temporary files never outlive the call.
  static InboxImport importInbox(const BucketExecutor& executor, const InboxObject& object,
                                 const ImportStore& store, Timestamp at,
                                 const BucketExecutor::Progress& progress);
  // Deletes an inbox file whose recording is safe in the storage, only while
  // it is the version listed. True when this call deleted it; false when it
  // was gone (its record is dropped) or replaced meanwhile (left there).
  static bool deleteInbox(const BucketExecutor& executor, const InboxObject& object);

private:
  const Config& config_;
  const BucketExecutor& executor_;
  BucketLedger& ledger_;
  ProgressReporter progress_;
  std::stop_token cancel_;
};

} // namespace velmora

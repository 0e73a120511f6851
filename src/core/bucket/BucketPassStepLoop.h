#pragma once

#include "core/bucket/BucketAction.h"
#include "core/bucket/BucketDeletions.h"
#include "core/bucket/BucketPass.h"
#include "core/bucket/StepsInFlight.h"
#include "core/foundation/JobPhase.h"

#include <atomic>
#include <cstddef>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velmora {

// One call of the loop: the phase's plan carried out in order, the steps
// of files side by side.
class BucketPass::StepLoop {
public:
  StepLoop(const BucketPass& pass, BucketPhase phase, const BucketExecutor& executor, BucketLedger& ledger,
           const BucketListing& listing, Timestamp started, const WallClock& clock, BucketPassReport& report,
           const std::set<std::string>& skip);

  void run();

private:
  enum class Next { goOn, leave };

  // Steps of files under way at once: as many files as the usual S3 tools
  // move side by side, each of its own recording.
  static constexpr std::size_t transfersAtOnce = 4;

  // The working state of one call of the loop.
  struct Loop {
    std::map<std::string, LocalRecording> local;
    std::map<std::string, int> planned;
    std::map<std::string, int> done;
    std::set<std::string> failed;
    std::set<std::string> incomplete;

    std::set<std::string> notPulled() const;
  };

  // The recordings the plan leaves out, and the deletions it holds back.
  void reportLeftOut();
  Next handle(int index);
  Next handOver(int index, const BucketAction::Files& files);
  template <typename Deletion> Next handOver(int index, const Deletion& deletion);
  // Cancelled, out of time or asked to stop before the action at `index`:
  // it and every one after it wait.
  bool waitsForTheNextRun(int index);
  void startFiles(int index, const BucketAction::Files& files);
  // With steps under way side by side, the count of ended actions rises as
  // each ends, whatever its place in the plan.
  void ended();
  // A failed action: true when the loop must end (cancelled, or the whole
  // bucket refused).
  bool failed(const std::string& id, const std::exception_ptr& error);
  void finished(const std::string& id, const std::optional<LocalRecording>& recording,
                const BucketStepOutcome& outcome);
  void takeNextEnd();

  const BucketPass& pass_;
  const BucketPhase phase_;
  const BucketExecutor& executor_;
  const BucketListing& listing_;
  const Timestamp started_;
  const WallClock& clock_;
  BucketPassReport& report_;
  const std::set<std::string>& skip_;
  const BucketDeletions deletions_;
  Planned planned_;
  const std::vector<BucketAction> actions_;
  const JobPhase progressPhase_;
  const int total_;
  Loop loop_;
  std::exception_ptr bucketError_;
  std::atomic<int> endedCount_ = 0;
  bool stopped_ = false;
  // Declared after everything its steps use, so that it waits for them first.
  std::map<std::size_t, std::optional<LocalRecording>> startedWith_;
  StepsInFlight inFlight_{transfersAtOnce};
};

} // namespace velmora

#pragma once

#include "app/model/CoreSession.h"

#include <optional>
#include <utility>
#include <vector>

namespace velmora {

// Puts a session in a state of the test's choice, as its coordinator's
// reports and refreshes would, so that views can be shown over the real
// models in states a test archive cannot reach quickly.
class CoreSessionProbe {
public:
  // The configuration and snapshot a refresh would store, with the warnings they make.
  static void show(CoreSession& session, Snapshot snapshot, Config config) {
    session.takeStatus(std::move(snapshot), std::move(config));
  }
  // Warnings of the test's own in place of the ones the snapshot made.
  static void setWarnings(CoreSession& session, std::vector<Warning> warnings) {
    session.warnings_ = std::move(warnings);
    Q_EMIT session.warningsChanged();
  }
  static void setRunning(CoreSession& session, std::optional<JobKind> kind) { session.setRunning(kind); }
  static void setProgress(CoreSession& session, std::optional<JobProgress> progress) {
    session.takeProgress(std::move(progress));
  }
  static void setImportProgress(CoreSession& session, std::optional<JobProgress> progress) {
    session.setImportProgress(std::move(progress));
  }
  static void setLiveBalance(CoreSession& session, std::optional<LiveBalance> balance) {
    session.setLiveBalance(std::move(balance));
  }
  static void setBalanceRefreshing(CoreSession& session, bool refreshing) {
    session.setBalanceRefreshing(refreshing);
  }
};

} // namespace velmora

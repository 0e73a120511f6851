/*
 * Turns a kind's name into a known job kind and looks that up among the coordinator's stoppable
 * jobs; an unknown name gives false.
 */
#include "app/design/JobKinds.h"

#include "core/jobs/SyncCoordinator.h"
#include "core/status/JobKind.h"

namespace velmora {

bool JobKinds::isStoppable(const QString& kind) {
  const auto known = jobKindFromName(kind.toStdString());
  return known && SyncCoordinator::stoppableJobs.contains(*known);
}

} // namespace velmora

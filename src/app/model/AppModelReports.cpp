// The follow-up of job reports and what the views read of the status.
#include "app/model/AppModel.h"

#include "app/model/ObservedField.h"
#include "app/model/QtValues.h"

namespace velmora {

// Views.

void AppModel::connectDerived() {
  for (const auto changed :
       {&CoreSession::runningChanged, &CoreSession::progressChanged, &CoreSession::importProgressChanged,
        &CoreSession::warningsChanged, &CoreSession::configChanged, &CoreSession::snapshotChanged})
    connect(&session_, changed, this, &AppModel::updateDerived);
  updateDerived();
}

void AppModel::updateDerived() {
  const auto previous = derived_;
  derived_.menuSummary =
      menuSummaryValues(MenuSummary::of(session_.snapshot(), session_.warnings(), session_.running(),
                                        session_.progress(), session_.importProgress()));
  if (derived_.menuSummary != previous.menuSummary) Q_EMIT menuSummaryChanged();
}

} // namespace velmora

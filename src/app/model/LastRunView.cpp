/*
 * Copies a finished run into Qt values once, at construction; succeeded is true for
 * Outcome::success alone.
 */
#include "app/model/LastRunView.h"

#include "app/values/QtValues.h"

namespace velmora {

LastRunView::LastRunView(const LastRunInfo& run, QObject* parent)
    : QObject(parent), finishedAt_(qtDateTime(run.finishedAt)), outcomeText_(qtText(run.outcomeText())),
      succeeded_(run.outcome() == Outcome::success), notes_(qtTexts(run.notes())) {}

} // namespace velmora

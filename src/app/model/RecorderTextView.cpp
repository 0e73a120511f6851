/*
 * Copies the running recording's texts into Qt values; a missing video text becomes an empty one.
 */
#include "app/model/RecorderTextView.h"

#include "app/values/QtValues.h"

namespace velmora {

RecorderTextView::RecorderTextView(const RecordingText& text, QObject* parent)
    : QObject(parent), time_(qtText(text.time)), paused_(text.paused), video_(qtOptionalText(text.video)),
      saving_(text.saving) {}

} // namespace velmora

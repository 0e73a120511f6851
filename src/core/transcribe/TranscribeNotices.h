#pragma once

#include "core/notifications/NotificationKind.h"
#include "core/settings/TranscriptionState.h"
#include "core/transcribe/TranscribePassReport.h"

#include <vector>

namespace velmora {

// Which notifications follow a transcription pass, so that the user hears of
// a low balance, a pause and recordings failed for good once, not after
// every run. The flags in the state remember what was told.
namespace TranscribeNotices {

// In order: low balance, then a pause, then failed recordings; each at most
// once. Updates the flags of `state`; does no input or output.
std::vector<NotificationKind> events(TranscriptionState& state, const TranscribePassReport& report,
                                     double lowCreditHours);

} // namespace TranscribeNotices

} // namespace velmora

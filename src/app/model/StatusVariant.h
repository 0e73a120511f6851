#pragma once

#include "core/settings/Config.h"
#include "core/status/Snapshot.h"

#include <QVariantMap>

namespace velmora {

// The configuration and the status snapshot as the views read them: plain
// values and ready-made texts, instants as dates, enumerations by case name,
// absent values as null (or "" for texts that are shown as they are).
namespace StatusVariant {

// dataDir, intervalMinutes, engine (the transcription provider's case name)
// and transcriptionModel.
QVariantMap toVariant(const Config& config);

// takenAt, isNew, lastRun, archive, session, modelKeys (every provider's
// key presence by case name), keyRejections (the sentence of each provider
// whose stored key was refused), modelReady (whether each provider can be
// used), balance, speechModel and storage.
QVariantMap toVariant(const Snapshot& snapshot);

} // namespace StatusVariant

} // namespace velmora

#pragma once

#include "core/status/LocalRecordingDetail.h"

#include <QVariantMap>

namespace velmora {

// A recording's detail as the views read it: the detail's field names as
// keys, paths as file addresses, absent values as empty texts, and each turn
// and speaker as a map of its own.
namespace DetailVariant {

// The summary's blocks are not among them: a list view reads them block by
// block (SummaryBlockList), as summaryBlock gives them.
QVariantMap toVariant(const LocalRecordingDetail& detail);
// {kind, level, number, text}.
QVariantMap summaryBlock(const SummaryBlock& block);

} // namespace DetailVariant

} // namespace velmora

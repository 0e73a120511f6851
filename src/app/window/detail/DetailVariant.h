#pragma once

#include "core/status/LocalRecordingDetail.h"

#include <QVariantMap>

namespace velmora {

// A recording's detail as the views read it: the detail's field names as
// keys, paths as file addresses, absent values as empty texts, and each
// speaker as a map of its own.
namespace DetailVariant {

// The turns and the summary's blocks are not among them: list views read
// them row by row (TurnListModel, and SummaryBlockList as summaryBlock
// gives them).
QVariantMap toVariant(const LocalRecordingDetail& detail);
// {id, label, name, scope, sample, turns}.
QVariantMap speaker(const LocalRecordingDetail::Speaker& speaker);
// {kind, level, number, text}.
QVariantMap summaryBlock(const SummaryBlock& block);

} // namespace DetailVariant

} // namespace velmora

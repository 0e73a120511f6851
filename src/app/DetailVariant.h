#pragma once

#include "core/status/LocalRecordingDetail.h"

#include <QVariantMap>

namespace velmora {

// A recording's detail as the views read it: the detail's field names as
// keys, paths as file addresses, absent values as empty texts, and each turn,
// speaker and summary block as a map of its own.
namespace DetailVariant {

QVariantMap toVariant(const LocalRecordingDetail& detail);

} // namespace DetailVariant

} // namespace velmora

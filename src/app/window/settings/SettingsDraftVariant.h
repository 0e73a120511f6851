#pragma once

#include "core/settings/SettingsDraft.h"

#include <QVariantMap>

namespace velmora {

// The settings draft as the views read and write it: a map with the
// draft's field names as keys ("settings", "keyterms", "speech", "cleanup",
// "summary", "loaded"), the settings' groups as maps of their own, providers
// by case name and absent values as empty texts.
namespace SettingsDraftVariant {

QVariantMap toVariant(const SettingsDraft& draft);
// A key missing from `map`, or holding a value of the wrong kind, keeps what
// `base` has.
SettingsDraft fromVariant(const QVariantMap& map, const SettingsDraft& base);

} // namespace SettingsDraftVariant

} // namespace velmora

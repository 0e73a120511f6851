/*
 * Hands the overview pane the settings error, configuration and snapshot as Qt values; an absent
 * configuration or snapshot becomes an invalid QVariant, not an empty map.
 */
#include "app/model/AppModel.h"

#include "app/model/QtValues.h"
#include "app/model/StatusVariant.h"

namespace velmora {

QString AppModel::configErrorText() const { return qtOptionalText(configError_); }

QVariant AppModel::configValue() const {
  return config_ ? QVariant(StatusVariant::toVariant(*config_)) : QVariant();
}

QVariant AppModel::snapshotValue() const {
  return snapshot_ ? QVariant(StatusVariant::toVariant(*snapshot_)) : QVariant();
}

} // namespace velmora

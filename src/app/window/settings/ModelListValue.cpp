/*
 * Flattens a list's key and state into one value; models and failure are copied in every state, so
 * the state text tells which counts.
 */
#include "app/window/settings/ModelListValue.h"

#include "app/values/QtValues.h"

namespace velmora {

ModelListValue ModelListValue::of(const ModelListKey& key, const ModelListState& list) {
  QList<ModelEntry> models;
  for (const auto& model : list.models) models.append(ModelEntry::of(model));
  return {qtText(rawValue(key.provider)), qtText(rawValue(key.capability)), qtText(caseName(list.kind)),
          std::move(models), qtText(list.failure)};
}

} // namespace velmora

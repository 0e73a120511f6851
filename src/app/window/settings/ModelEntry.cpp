/*
 * Carries a model to the views and back; a name that is present but empty comes back as missing.
 */
#include "app/window/settings/ModelEntry.h"

#include "app/values/QtValues.h"

namespace velmora {

ModelEntry ModelEntry::of(const ModelInfo& model) { return {qtText(model.id), qtOptionalText(model.name)}; }

ModelInfo ModelEntry::info() const {
  return {id.toStdString(), name.isEmpty() ? std::nullopt : std::optional(name.toStdString())};
}

} // namespace velmora

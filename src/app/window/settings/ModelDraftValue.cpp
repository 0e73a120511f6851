/*
 * Converts a model choice between the draft's form and the views' text, so reads and edits share
 * one mapping.
 */
#include "app/window/settings/ModelDraftValue.h"

#include "app/values/QtValues.h"

namespace velmora {

ModelDraftValue ModelDraftValue::of(const SettingsDraft::ModelDraft& draft) {
  return {draft.provider ? qtText(rawValue(*draft.provider)) : QString(), qtText(draft.model)};
}

SettingsDraft::ModelDraft ModelDraftValue::draft() const {
  return {modelProviderFromRawValue(provider.toStdString()), model.toStdString()};
}

} // namespace velmora

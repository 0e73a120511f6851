/*
 * Applies the draft to the settings in force and compares the result with them, so the resulting
 * values count, not how often a field was edited.
 */
#include "app/window/settings/SettingsDraftState.h"

#include "app/model/AppModel.h"

namespace velmora {

bool SettingsDraftState::unsaved(QObject* model) {
  const auto* app = qobject_cast<const AppModel*>(model);
  if (!app || !app->config() || !app->settingsDraft().loaded) return false;
  const auto& settings = app->config()->settings;
  try {
    return app->settingsDraft().applied(settings) != settings;
  } catch (const SettingsDraft::Incomplete&) {
    return true;
  }
}

} // namespace velmora

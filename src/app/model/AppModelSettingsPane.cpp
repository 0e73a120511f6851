/*
 * Backs the settings pane: turns provider and capability names into texts, and edits a settings
 * draft that stays apart from the configuration in force. A view's edit goes out and back as a
 * nested map, while a folder choice changes a copy of the draft directly. Both end in a setter
 * that takes the whole draft, and loadSettingsDraft() starts it again from the configuration.
 */
#include "app/model/AppModel.h"

#include "app/model/QtValues.h"
#include "app/window/settings/ArchiveFolderChoice.h"
#include "core/foundation/Version.h"

#include <QVariantMap>

namespace velmora {
namespace {

// The map with the value put in at the path; false when the path leads nowhere.
bool putAt(QVariantMap& map, const QStringList& path, qsizetype at, const QVariant& value) {
  // Only keys already in the map can be set, so a mistyped path adds nothing.
  if (!map.contains(path[at])) return false;
  if (at + 1 == path.size()) {
    map.insert(path[at], value);
    return true;
  }
  // toMap() gives a copy, so each level puts its changed inner map back. For "a.b" the first call
  // descends into a, the second sets b, then a is stored again; a failure below leaves this level
  // untouched.
  auto inner = map.value(path[at]).toMap();
  if (!putAt(inner, path, at + 1, value)) return false;
  map.insert(path[at], inner);
  return true;
}

QVariantMap modelDraftValue(const SettingsDraft::ModelDraft& draft) {
  return {{"provider", draft.provider ? qtText(rawValue(*draft.provider)) : QString()},
          {"model", QString::fromStdString(draft.model)}};
}

} // namespace

QString AppModel::versionText() { return qtText(velmoraVersion); }

QString AppModel::speechModelLineText() const {
  return speechModel_ ? QString::fromStdString(speechModel_->text(speechDownload_)) : QString();
}

QString AppModel::speechModelFirstRunNote() { return qtText(SpeechModelStatus::firstRunNote); }

QStringList AppModel::keyedProviders() {
  QStringList names;
  for (const auto provider : allModelProviders)
    if (needsKey(provider)) names.append(qtText(rawValue(provider)));
  return names;
}

QString AppModel::providerName(const QString& provider) {
  const auto named = modelProviderFromRawValue(provider.toStdString());
  return named ? qtText(displayName(*named)) : QString();
}

QStringList AppModel::providersOffering(const QString& capability) {
  QStringList names;
  const auto can = modelCapabilityFromRawValue(capability.toStdString());
  // An unknown capability gives an empty list.
  if (!can) return names;
  for (const auto provider : modelProvidersOffering(*can)) names.append(qtText(rawValue(provider)));
  return names;
}

QVariantMap AppModel::speechDraftFor(const QString& provider) const {
  const auto named = modelProviderFromRawValue(provider.toStdString());
  // An unknown provider gives an empty draft, so the views still find both keys.
  if (!named) return modelDraftValue({});
  return modelDraftValue(settingsDraft_.speechDraft(*named));
}

void AppModel::setDraftField(const QString& path, const QVariant& value) {
  auto map = settingsDraftForViews();
  // split() yields at least one part even for an empty path, so index 0 exists.
  if (putAt(map, path.split('.'), 0, value)) setSettingsDraftFromViews(map);
}

void AppModel::loadSettingsDraft() {
  if (session_.config()) setSettingsDraft(SettingsDraft(session_.config()->settings));
}

QVariant AppModel::chooseArchiveFolder(const QUrl& folder) {
  if (!folder.isLocalFile()) return {};
  return takeArchiveFolder(folder.toLocalFile().toStdString());
}

QVariant AppModel::pickArchiveFolder() {
  if (!session_.config() || !chooseFolder_) return {};
  const auto picked = chooseFolder_(session_.config()->paths.archive);
  if (!picked) return {};
  return takeArchiveFolder(*picked);
}

// The result has three cases: an invalid QVariant when there is no configuration, a sentence when
// the folder is refused, and an empty string when it was put in the draft.
QVariant AppModel::takeArchiveFolder(const std::filesystem::path& folder) {
  if (!session_.config()) return {};
  const auto chosen = ArchiveFolderChoice::choose(folder, session_.config()->paths.userHome);
  if (const auto* refused = std::get_if<ArchiveFolderChoice::Refused>(&chosen))
    return QString::fromStdString(refused->sentence);
  auto draft = settingsDraft_;
  draft.settings.dataDir = std::get<std::string>(chosen);
  setSettingsDraft(std::move(draft));
  return QString();
}

void AppModel::readSpeechModel(const QString& modelID) {
  if (session_.coordinator()) speechModelDone(modelID.toStdString());
}

} // namespace velmora

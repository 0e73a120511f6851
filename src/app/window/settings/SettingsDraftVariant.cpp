/*
 * Turns a settings draft into nested QVariantMaps and back. toVariant builds the whole map through
 * one helper per nested struct; fromVariant copies the base draft and lets the read overloads
 * overwrite it field by field, the overload being picked by the C++ type of the target field. Both
 * directions spell the same key strings, so a key renamed on one side must be renamed on the
 * other, or reading quietly keeps the base value.
 */
#include "app/window/settings/SettingsDraftVariant.h"

#include "app/values/QtValues.h"

#include <QStringList>

namespace velmora::SettingsDraftVariant {
namespace {

// No provider becomes a null QString, which is still a text in the map; on the way back it names
// no provider, so the optional read overload clears the field again.
QString providerText(const std::optional<ModelProvider>& provider) {
  return provider ? qtText(rawValue(*provider)) : QString();
}

QVariantMap modelDraft(const SettingsDraft::ModelDraft& draft) {
  return {{"provider", providerText(draft.provider)}, {"model", qtText(draft.model)}};
}

// An absent choice becomes an invalid QVariant, but its key is still put into the map. The reader
// therefore finds the key, gets an empty map without a provider and clears the field instead of
// keeping the base value.
QVariant choice(const std::optional<ModelChoice>& choice) {
  if (!choice) return QVariant();
  return QVariantMap{{"provider", qtText(rawValue(choice->provider))}, {"model", qtText(choice->model)}};
}

QVariantMap transcription(const TranscriptionSettings& t) {
  QStringList keyterms;
  for (const auto& term : t.keyterms) keyterms.append(qtText(term));
  QVariantMap names;
  for (const auto& [id, name] : t.speakerNames) names.insert(qtText(id), qtText(name));
  return {{"enabled", t.enabled},
          {"engine", qtText(rawValue(t.engine))},
          {"model", qtText(t.model)},
          {"localModel", qtText(t.localModel)},
          {"language", qtText(t.language.value_or(""))},
          {"keyterms", keyterms},
          {"lowCreditHours", t.lowCreditHours},
          {"deleteRemote", t.deleteRemote},
          {"useSpeakerLibrary", t.useSpeakerLibrary},
          {"maxAttempts", qint64(t.maxAttempts)},
          {"speakerNames", names}};
}

QVariantMap settings(const Settings& s) {
  const auto& p = s.processing;
  const auto& storage = s.storage;
  // The qint64 casts give QVariant a type it has a constructor for; std::int64_t is plain long on
  // some platforms, which would make the conversion ambiguous.
  return {{"dataDir", qtText(s.dataDir)},
          {"intervalMinutes", qint64(s.intervalMinutes)},
          {"requestDelayMs", qint64(s.requestDelayMs)},
          {"apiBase", qtText(s.apiBase)},
          {"startAtLogin", s.startAtLogin},
          {"trashRemovedRecordings", s.trashRemovedRecordings},
          {"transcription", transcription(s.transcription)},
          {"processing", QVariantMap{{"enabled", p.enabled},
                                     {"cleanupModel", choice(p.cleanupModel)},
                                     {"summaryModel", choice(p.summaryModel)},
                                     {"renameFolders", p.renameFolders},
                                     {"maxAttempts", qint64(p.maxAttempts)},
                                     {"localBase", qtText(p.localBase)}}},
          {"updates", QVariantMap{{"check", s.updates.check}}},
          {"storage", QVariantMap{{"enabled", storage.enabled},
                                  {"endpoint", qtText(storage.endpoint)},
                                  {"region", qtText(storage.region)},
                                  {"bucket", qtText(storage.bucket)},
                                  {"prefix", qtText(storage.prefix)},
                                  {"uploadVideos", storage.uploadVideos}}}};
}

// Reading: each value is taken only when the map holds it with a fitting type.
void read(const QVariantMap& map, const char* key, bool& field) {
  // The type is compared exactly because toBool would also convert numbers and texts. A missing
  // key yields an invalid QVariant, whose type is not Bool, so the field stays.
  const auto value = map.value(key);
  if (value.typeId() == QMetaType::Bool) field = value.toBool();
}

void read(const QVariantMap& map, const char* key, std::string& field) {
  // Only a real string is taken; the number 5, which toString would turn into "5", is ignored. An
  // empty string is a valid value and empties the field.
  const auto value = map.value(key);
  if (value.typeId() == QMetaType::QString) field = value.toString().toStdString();
}

void read(const QVariantMap& map, const char* key, std::int64_t& field) {
  // Numbers are judged by whether they convert, not by their type, because a JavaScript number can
  // arrive as int or as double. The text "12" converts as well, while "abc" or a missing key
  // leaves ok false and the field unchanged.
  bool ok = false;
  const auto number = map.value(key).toLongLong(&ok);
  if (ok) field = number;
}

void read(const QVariantMap& map, const char* key, double& field) {
  bool ok = false;
  const auto number = map.value(key).toDouble(&ok);
  if (ok) field = number;
}

void read(const QVariantMap& map, const char* key, ModelProvider& field) {
  // This field must hold some provider, so an unknown name cannot clear it and the current
  // provider stays.
  if (const auto provider = modelProviderFromRawValue(map.value(key).toString().toStdString()))
    field = *provider;
}

void read(const QVariantMap& map, const char* key, std::optional<ModelProvider>& field) {
  // The key is looked for first to tell "not given" from "given as empty": a missing key keeps the
  // field, while a text that names no provider clears it.
  if (!map.contains(key)) return;
  field = modelProviderFromRawValue(map.value(key).toString().toStdString());
}

// An empty text is no language: it is detected.
void readLanguage(const QVariantMap& map, std::optional<std::string>& field) {
  // toVariant writes an absent language as "", and this turns it back into nullopt. Stored as an
  // empty string it would compare unequal to no language, and an untouched draft would look
  // changed.
  if (!map.contains("language")) return;
  const auto language = map.value("language").toString().toStdString();
  field = language.empty() ? std::nullopt : std::optional(language);
}

void read(const QVariantMap& map, const char* key, std::vector<std::string>& field) {
  if (!map.contains(key)) return;
  // The list is replaced as a whole, so a term removed in the view disappears here too, and an
  // empty list empties the field.
  field.clear();
  for (const auto& item : map.value(key).toStringList()) field.push_back(item.toStdString());
}

void read(const QVariantMap& map, const char* key, std::map<std::string, std::string>& field) {
  if (!map.contains(key)) return;
  // As with the list, entries that are not in the incoming map are gone afterwards; nothing is
  // merged.
  field.clear();
  const auto names = map.value(key).toMap();
  for (auto it = names.begin(); it != names.end(); ++it)
    field[it.key().toStdString()] = it.value().toString().toStdString();
}

void read(const QVariantMap& map, const char* key, std::optional<ModelChoice>& field) {
  if (!map.contains(key)) return;
  const auto chosen = map.value(key).toMap();
  // The provider decides whether there is a choice at all: a map with the model "x" but no known
  // provider gives nullopt, and the model text is dropped.
  const auto provider = modelProviderFromRawValue(chosen.value("provider").toString().toStdString());
  field = provider ? std::optional(ModelChoice{*provider, chosen.value("model").toString().toStdString()})
                   : std::nullopt;
}

void read(const QVariantMap& map, const char* key, SettingsDraft::ModelDraft& field) {
  if (!map.contains(key)) return;
  // Unlike a ModelChoice, a draft may be half filled: provider and model are read separately, so a
  // model text survives without a provider, and a missing inner key keeps its base value.
  const auto draft = map.value(key).toMap();
  read(draft, "provider", field.provider);
  read(draft, "model", field.model);
}

void read(const QVariantMap& map, TranscriptionSettings& t) {
  read(map, "enabled", t.enabled);
  read(map, "engine", t.engine);
  read(map, "model", t.model);
  read(map, "localModel", t.localModel);
  readLanguage(map, t.language);
  read(map, "keyterms", t.keyterms);
  read(map, "lowCreditHours", t.lowCreditHours);
  read(map, "deleteRemote", t.deleteRemote);
  read(map, "useSpeakerLibrary", t.useSpeakerLibrary);
  read(map, "maxAttempts", t.maxAttempts);
  read(map, "speakerNames", t.speakerNames);
}

void read(const QVariantMap& map, Settings& s) {
  read(map, "dataDir", s.dataDir);
  read(map, "intervalMinutes", s.intervalMinutes);
  read(map, "requestDelayMs", s.requestDelayMs);
  read(map, "apiBase", s.apiBase);
  read(map, "startAtLogin", s.startAtLogin);
  read(map, "trashRemovedRecordings", s.trashRemovedRecordings);
  // A missing group arrives as an empty map, in which no read finds its key, so the whole group
  // keeps its base values without a check of its own.
  read(map.value("transcription").toMap(), s.transcription);
  const auto processing = map.value("processing").toMap();
  auto& p = s.processing;
  read(processing, "enabled", p.enabled);
  read(processing, "cleanupModel", p.cleanupModel);
  read(processing, "summaryModel", p.summaryModel);
  read(processing, "renameFolders", p.renameFolders);
  read(processing, "maxAttempts", p.maxAttempts);
  read(processing, "localBase", p.localBase);
  read(map.value("updates").toMap(), "check", s.updates.check);
  const auto storage = map.value("storage").toMap();
  read(storage, "enabled", s.storage.enabled);
  read(storage, "endpoint", s.storage.endpoint);
  read(storage, "region", s.storage.region);
  read(storage, "bucket", s.storage.bucket);
  read(storage, "prefix", s.storage.prefix);
  read(storage, "uploadVideos", s.storage.uploadVideos);
}

} // namespace

QVariantMap toVariant(const SettingsDraft& draft) {
  return {{"settings", settings(draft.settings)}, {"keyterms", qtText(draft.keyterms)},
          {"speech", modelDraft(draft.speech)},   {"cleanup", modelDraft(draft.cleanup)},
          {"summary", modelDraft(draft.summary)}, {"loaded", draft.loaded}};
}

SettingsDraft fromVariant(const QVariantMap& map, const SettingsDraft& base) {
  auto draft = base;
  read(map.value("settings").toMap(), draft.settings);
  // This is the draft's own text at the top level of the map. The list with the same key lies
  // inside "settings" and "transcription"; neither is derived from the other here.
  read(map, "keyterms", draft.keyterms);
  read(map, "speech", draft.speech);
  read(map, "cleanup", draft.cleanup);
  read(map, "summary", draft.summary);
  read(map, "loaded", draft.loaded);
  return draft;
}

} // namespace velmora::SettingsDraftVariant

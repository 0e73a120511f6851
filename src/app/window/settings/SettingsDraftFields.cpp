/*
 * Holds the settings draft and lets views read and write it field by field. Each setter gives edit
 * a small change, edit applies it to a copy, and setDraft stores the copy and emits the signal.
 * The properties share that one signal, so a change to one field makes bindings on the others read
 * again. Values are stored as they come, without range or format checks here.
 */
#include "app/window/settings/SettingsDraftFields.h"

#include "app/model/ObservedField.h"
#include "app/values/QtValues.h"

#include <utility>

namespace velmora {

void SettingsDraftFields::setDraft(SettingsDraft draft) {
  // The signal follows the assignment, so a handler already reads the new draft. Staying silent on
  // an equal draft also ends the loop when a view writes back the value it has just read.
  if (assignChanged(draft_, std::move(draft))) Q_EMIT changed();
}

void SettingsDraftFields::edit(const std::function<void(SettingsDraft& draft)>& change) {
  // The change is made on a copy because setDraft needs the old draft to compare with; changed in
  // place, the two would be equal and no signal would follow.
  auto next = draft_;
  change(next);
  setDraft(std::move(next));
}

// There is no setter for this field, so a new folder arrives with a whole draft through setDraft.
QString SettingsDraftFields::dataDir() const { return qtText(draft_.settings.dataDir); }

void SettingsDraftFields::setIntervalMinutes(qint64 minutes) {
  // Capturing by reference is enough here and in the other setters, since edit runs the change
  // before it returns.
  edit([&](SettingsDraft& d) { d.settings.intervalMinutes = minutes; });
}

void SettingsDraftFields::setUpdatesCheck(bool check) {
  edit([&](SettingsDraft& d) { d.settings.updates.check = check; });
}

void SettingsDraftFields::setTrashRemovedRecordings(bool trash) {
  edit([&](SettingsDraft& d) { d.settings.trashRemovedRecordings = trash; });
}

void SettingsDraftFields::setTranscriptionEnabled(bool enabled) {
  edit([&](SettingsDraft& d) { d.settings.transcription.enabled = enabled; });
}

void SettingsDraftFields::setSpeech(const QString& provider, const QString& model) {
  // Provider and model go in together, with at most one signal, so no view sees the new provider
  // beside the old model.
  edit([&](SettingsDraft& d) { d.speech = ModelDraftValue{provider, model}.draft(); });
}

QString SettingsDraftFields::language() const {
  return qtOptionalText(draft_.settings.transcription.language);
}

void SettingsDraftFields::setLanguage(const QString& language) {
  edit([&](SettingsDraft& d) {
    // Empty text is stored as no language, which keeps a single form for "detected" when drafts
    // are compared; "en" is stored as it is.
    d.settings.transcription.language =
        language.isEmpty() ? std::nullopt : std::optional(language.toStdString());
  });
}

QString SettingsDraftFields::keyterms() const { return qtText(draft_.keyterms); }

void SettingsDraftFields::setKeyterms(const QString& keyterms) {
  // The terms stay one text with its line breaks, held in the draft itself rather than under its
  // settings.
  edit([&](SettingsDraft& d) { d.keyterms = keyterms.toStdString(); });
}

void SettingsDraftFields::setLowCreditHours(double hours) {
  edit([&](SettingsDraft& d) { d.settings.transcription.lowCreditHours = hours; });
}

void SettingsDraftFields::setDeleteRemote(bool deleteRemote) {
  edit([&](SettingsDraft& d) { d.settings.transcription.deleteRemote = deleteRemote; });
}

void SettingsDraftFields::setUseSpeakerLibrary(bool use) {
  edit([&](SettingsDraft& d) { d.settings.transcription.useSpeakerLibrary = use; });
}

void SettingsDraftFields::setTranscriptionMaxAttempts(qint64 attempts) {
  edit([&](SettingsDraft& d) { d.settings.transcription.maxAttempts = attempts; });
}

void SettingsDraftFields::setProcessingEnabled(bool enabled) {
  edit([&](SettingsDraft& d) { d.settings.processing.enabled = enabled; });
}

void SettingsDraftFields::setCleanup(const QString& provider, const QString& model) {
  // A provider text that names none clears the provider but keeps the model text: an empty
  // provider with "m1" leaves "m1" in the draft.
  edit([&](SettingsDraft& d) { d.cleanup = ModelDraftValue{provider, model}.draft(); });
}

void SettingsDraftFields::setSummary(const QString& provider, const QString& model) {
  edit([&](SettingsDraft& d) { d.summary = ModelDraftValue{provider, model}.draft(); });
}

QString SettingsDraftFields::localBase() const { return qtText(draft_.settings.processing.localBase); }

void SettingsDraftFields::setLocalBase(const QString& base) {
  // Unlike the language, an empty base stays an empty string and does not become a missing value.
  edit([&](SettingsDraft& d) { d.settings.processing.localBase = base.toStdString(); });
}

void SettingsDraftFields::setRenameFolders(bool rename) {
  edit([&](SettingsDraft& d) { d.settings.processing.renameFolders = rename; });
}

void SettingsDraftFields::setStorageEnabled(bool enabled) {
  // Changes the switch alone. Endpoint, region, bucket and prefix keep their values, so they are
  // still there when storage is turned on again.
  edit([&](SettingsDraft& d) { d.settings.storage.enabled = enabled; });
}

QString SettingsDraftFields::endpoint() const { return qtText(draft_.settings.storage.endpoint); }

void SettingsDraftFields::setEndpoint(const QString& endpoint) {
  edit([&](SettingsDraft& d) { d.settings.storage.endpoint = endpoint.toStdString(); });
}

QString SettingsDraftFields::region() const { return qtText(draft_.settings.storage.region); }

void SettingsDraftFields::setRegion(const QString& region) {
  edit([&](SettingsDraft& d) { d.settings.storage.region = region.toStdString(); });
}

QString SettingsDraftFields::bucket() const { return qtText(draft_.settings.storage.bucket); }

void SettingsDraftFields::setBucket(const QString& bucket) {
  edit([&](SettingsDraft& d) { d.settings.storage.bucket = bucket.toStdString(); });
}

QString SettingsDraftFields::prefix() const { return qtText(draft_.settings.storage.prefix); }

void SettingsDraftFields::setPrefix(const QString& prefix) {
  // No "/" is added or removed, so the draft holds the prefix just as typed.
  edit([&](SettingsDraft& d) { d.settings.storage.prefix = prefix.toStdString(); });
}

void SettingsDraftFields::setUploadVideos(bool upload) {
  edit([&](SettingsDraft& d) { d.settings.storage.uploadVideos = upload; });
}

} // namespace velmora

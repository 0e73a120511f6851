/*
 * Carries the edits of the settings pane to the coordinator and brings the outcome back to the
 * views. Key jobs go through session_.runUserJob, model lists and settings writes through
 * session_.offMain, whose second callback updates the state held here. A settings write runs from
 * writeSettings to settingsWritten, which puts the new configuration in force and then chains the
 * update status, transcripts, session refresh and list reloads before it answers. The QString and
 * QJSValue overloads translate names and callbacks and hand over to the typed ones.
 */
#include "app/window/settings/SettingsModel.h"

#include "app/model/ObservedField.h"
#include "app/values/QtValues.h"
#include "app/window/settings/ArchiveFolderChoice.h"
#include "core/foundation/Version.h"
#include "core/jobs/ModelListError.h"
#include "core/jobs/SettingsChangeError.h"
#include "core/transcribe/SpeakerNames.h"

#include <variant>

namespace velmora {
namespace {

constexpr std::string_view loginItemUnchanged = "The login item could not be changed";

// An empty SaveDone is allowed, being the default argument of the typed operations; calling an
// empty std::function would throw.
void answer(const SettingsModel::SaveDone& done, const std::optional<std::string>& error) {
  if (done) done(error);
}

std::optional<ModelProvider> providerNamed(const QString& name) {
  return modelProviderFromRawValue(name.toStdString());
}

QString nameOf(const std::optional<ModelProvider>& provider) {
  return provider ? qtText(rawValue(*provider)) : QString();
}

// Computed from the speaker names together with the archive path. settingsWritten compares the
// values before and after a write to decide whether the transcripts are rendered again.
std::optional<std::string> speakerFingerprint(const Config& config) {
  return SpeakerNames::fingerprint(config.transcription().speakerNames, config.paths.archive);
}

// The storage access key's row among the key refusals.
constexpr std::string_view storageKeyRow = "storage";

} // namespace

// The draft fields get this object as their QObject parent, which owns and deletes them; the raw
// pointer needs no cleanup here.
SettingsModel::SettingsModel(CoreSession& session, Links links, QObject* parent)
    : QObject(parent), session_(session), links_(std::move(links)), draft_(new SettingsDraftFields(this)) {
  // The handler dereferences the snapshot, so statusTaken may only be emitted once there is one.
  connect(&session_, &CoreSession::statusTaken, this,
          [this] { forgetProvidersNotReady(*session_.snapshot()); });
  // The unsaved flag depends on two inputs, the configuration in force and the draft, so a change
  // of either one recomputes it.
  connect(&session_, &CoreSession::configChanged, this, &SettingsModel::updateUnsaved);
  connect(draft_, &SettingsDraftFields::changed, this, &SettingsModel::updateUnsaved);
  connect(&session_.services(), &AppServices::loginItemChanged, this, &SettingsModel::startAtLoginChanged);
}

// Key jobs.

bool SettingsModel::keyJobsAllowed() const { return session_.coordinator() && !session_.running(); }

void SettingsModel::saveModelKey(ModelProvider provider, const std::string& key) {
  if (!keyJobsAllowed()) return;
  // Set before the job is handed over and cleared first thing in its completion, so the row stops
  // showing a running job after a failure as well.
  setModelKeyJobProvider(provider);
  session_.runUserJob(
      [provider, key](SyncCoordinator& coordinator) { return coordinator.saveModelKey(provider, key); },
      [this, provider](const JobReport& report) {
        setModelKeyJobProvider(std::nullopt);
        // Called before the problem check because it serves both outcomes: a failure records the
        // refusal, a success erases an earlier one.
        noteKeyRefusal(rawValue(provider), report);
        if (report.problem) return;
        stopEditingModelKey(provider);
        // The cached lists were read with the previous key. They are only dropped here; the next
        // loadModels call fetches them again.
        dropModelLists(provider);
        if (provider == ModelProvider::elevenlabs) balanceKeyChanged(true);
      });
}

void SettingsModel::removeModelKey(ModelProvider provider) {
  if (!keyJobsAllowed()) return;
  setModelKeyJobProvider(provider);
  // The row leaves editing only when the refresh finds the provider no
  // longer ready; a key from the environment keeps it ready.
  session_.runUserJob(
      [provider](SyncCoordinator& coordinator) { return coordinator.removeModelKey(provider); },
      [this, provider](const JobReport& report) {
        setModelKeyJobProvider(std::nullopt);
        // A failed removal returns before noteKeyRefusal, unlike a failed save, so it leaves the
        // shown refusals as they are. After this line the report has no problem, and the call can
        // only erase the row's old refusal.
        if (report.problem) return;
        noteKeyRefusal(rawValue(provider), report);
        dropModelLists(provider);
        // The balance is forgotten without the new read that can follow a saved key.
        if (provider == ModelProvider::elevenlabs) session_.forgetLiveBalance();
      });
}

void SettingsModel::saveStorageKey(const std::string& accessKeyID, const std::string& secretAccessKey) {
  if (!keyJobsAllowed()) return;
  session_.runUserJob(
      [accessKeyID, secretAccessKey](SyncCoordinator& coordinator) {
        return coordinator.saveStorageKey(accessKeyID, secretAccessKey);
      },
      [this](const JobReport& report) {
        // Also runs for a failed save, to record the refusal; the row then stays in editing state
        // so the user can correct the input.
        noteKeyRefusal(storageKeyRow, report);
        if (!report.problem) setEditingStorageKey(false);
      });
}

void SettingsModel::removeStorageKey() {
  if (!keyJobsAllowed()) return;
  session_.runUserJob([](SyncCoordinator& coordinator) { return coordinator.removeStorageKey(); },
                      [this](const JobReport& report) {
                        if (!report.problem) noteKeyRefusal(storageKeyRow, report);
                      });
}

// A cancelled save was refused by nobody: the row keeps what it showed.
void SettingsModel::noteKeyRefusal(std::string_view row, const JobReport& report) {
  if (report.problem && report.problem->kind() == JobProblem::Kind::cancelled) return;
  // The copy lets the end of the method tell whether anything really changed: the same refusal
  // twice, or a success for a row without a refusal, emits no signal.
  const auto before = keyRefusals_;
  if (report.problem)
    keyRefusals_[std::string(row)] = report.problem->description();
  else
    keyRefusals_.erase(std::string(row));
  if (keyRefusals_ != before) Q_EMIT keyRefusalsChanged();
}

QList<KeyRefusal> SettingsModel::keyRefusals() const {
  QList<KeyRefusal> refusals;
  for (const auto& [row, text] : keyRefusals_) refusals.append({qtText(row), qtText(text)});
  return refusals;
}

void SettingsModel::balanceKeyChanged(bool read) {
  session_.forgetLiveBalance();
  if (!read || !session_.config()) return;
  const auto& transcription = session_.config()->transcription();
  // A new read is worth it only while transcription is switched on and uses this engine; in other
  // cases the old balance is simply gone.
  if (transcription.enabled && transcription.engine == ModelProvider::elevenlabs)
    session_.refreshBalance(nullptr);
}

void SettingsModel::showKey(ModelProvider provider) {
  // The request is stored before paneWanted is emitted, so the pane finds it when it comes up.
  // Asking for the same provider twice changes no field, but paneWanted is still emitted.
  setKeyFieldRequest(provider);
  Q_EMIT paneWanted();
}

void SettingsModel::editKey(ModelProvider provider) {
  editingModelKeys_.insert(provider);
  Q_EMIT editingModelKeysChanged();
  showKey(provider);
}

void SettingsModel::showStorageKey() {
  setStorageKeyFieldRequest(true);
  Q_EMIT paneWanted();
}

void SettingsModel::editStorageKey() {
  setEditingStorageKey(true);
  showStorageKey();
}

// Model lists.

void SettingsModel::loadModels(const ModelListKey& key, bool force) {
  if (!session_.coordinator()) return;
  // Dropping erases the entry, so the check below cannot return early, and raises the generation,
  // so a load still running is ignored when it answers.
  if (force) dropModelList(key);
  const auto entry = modelLists_.find(key);
  // Only loaded and loading entries stop here. A failed entry does not, so asking again after an
  // error tries once more.
  if (entry != modelLists_.end() && (entry->second.kind == ModelListState::Kind::loaded ||
                                     entry->second.kind == ModelListState::Kind::loading))
    return;
  // The number marks this load as the owner of the entry. Example: a first load takes 1, a forced
  // reload raises it to 2 by dropping and takes 3; the first load's late answer still carries 1
  // and is discarded.
  const auto generation = ++modelListGeneration_[key];
  // Stored before the work starts, so a second request for the same key returns early instead of
  // starting a parallel load.
  setModelList(key, ModelListState::loading());
  session_.offMain(
      [coordinator = session_.coordinator(), key] {
        try {
          return ModelListState::loaded(coordinator->models(key.provider, key.capability));
        } catch (const ModelListError& error) {
          return ModelListState::failed(error.pickerText());
        } catch (const std::exception&) {
          // Other failures are shown with the text of a cancelled load. Without this state the
          // entry would stay at loading and block each later load that is not forced.
          return ModelListState::failed(ModelListError::cancelled().pickerText());
        }
      },
      [this, key, generation](ModelListState state) { modelsListed(key, generation, std::move(state)); });
}

void SettingsModel::modelsListed(const ModelListKey& key, std::int64_t generation, ModelListState state) {
  // Dropped, forced or loaded again since: a later load owns the entry.
  if (modelListGeneration_[key] != generation) return;
  setModelList(key, std::move(state));
}

void SettingsModel::setModelList(const ModelListKey& key, ModelListState state) {
  modelLists_[key] = std::move(state);
  Q_EMIT modelListsChanged();
}

void SettingsModel::dropModelList(const ModelListKey& key) {
  // The counter outlives the erased entry on purpose. If it were removed too, counting would start
  // at 1 again and a late answer from an old load could match.
  ++modelListGeneration_[key];
  modelLists_.erase(key);
  Q_EMIT modelListsChanged();
}

void SettingsModel::dropModelLists(ModelProvider provider) {
  for (const auto capability : allModelCapabilities) {
    const ModelListKey key{provider, capability};
    // A load puts a loading entry into the map before it starts, so this check also catches lists
    // still under way, while absent lists cause no signal.
    if (modelLists_.contains(key)) dropModelList(key);
  }
}

void SettingsModel::forgetProvidersNotReady(const Snapshot& snapshot) {
  for (const auto provider : allModelProviders) {
    // Ready providers are skipped, so a status refresh leaves their lists and their rows in
    // editing state alone.
    if (snapshot.modelReady(provider)) continue;
    stopEditingModelKey(provider);
    dropModelLists(provider);
  }
}

// Settings.

void SettingsModel::saveSettings(const Settings& settings, SaveDone done) {
  // The two fields are taken from `stored`, which writeSettings reads just before saving. The
  // values in `settings` date from when the caller put them together and could undo a change made
  // since.
  writeSettings(
      [settings](const Settings& stored) {
        auto next = settings;
        next.transcription.speakerNames = stored.transcription.speakerNames;
        next.startAtLogin = stored.startAtLogin;
        return next;
      },
      std::move(done));
}

void SettingsModel::setStartAtLogin(bool enabled, SaveDone done) {
  bool switched = true;
  try {
    session_.services().loginItem().set(enabled);
  } catch (const std::exception&) {
    switched = false;
  }
  // The status is read again after a failure too, so the switch returns to what the system reports
  // instead of showing what was asked for.
  session_.services().refreshLoginItemStatus();
  // A failed switch ends here, before the settings are written, so the stored choice does not run
  // ahead of the login item.
  if (!switched) return answer(done, std::string(loginItemUnchanged));
  // Without a configuration there is nowhere to store the choice, but the login item itself was
  // switched, so this counts as success.
  if (!session_.config()) return answer(done, std::nullopt);
  writeSettings(
      [enabled](const Settings& stored) {
        auto next = stored;
        next.startAtLogin = enabled;
        return next;
      },
      std::move(done));
}

void SettingsModel::writeSettings(std::function<Settings(const Settings& stored)> change, SaveDone done) {
  // No worker is started without a coordinator; the caller gets the session's configuration error
  // as the answer.
  if (!session_.coordinator()) return answer(done, session_.configError());
  using Written = std::variant<SettingsWrite, std::string>;
  session_.offMain(
      [this, coordinator = session_.coordinator(), change = std::move(change)]() -> Written {
        // The lock covers reading, changing and saving together. If one write switches
        // startAtLogin while another saves the draft, the second reads only after the first has
        // saved and so keeps its value. It is taken in the offMain work, so a waiting write does
        // not hold up the main thread.
        std::lock_guard lock(settingsWrite_);
        auto before = coordinator->config();
        try {
          auto after = coordinator->saveSettings(change(before.settings));
          // Both configurations travel back because settingsWritten finds out what has to follow
          // by comparing them.
          return SettingsWrite{std::move(before), std::move(after)};
        } catch (const SettingsChangeError& error) {
          // A refused change returns as text, the other half of the variant, and the completion
          // hands it to the caller without touching the configuration in force.
          return error.description();
        }
      },
      [this, done = std::move(done)](Written written) {
        if (const auto* error = std::get_if<std::string>(&written)) return answer(done, *error);
        settingsWritten(std::get<SettingsWrite>(written), done);
      });
}

void SettingsModel::settingsWritten(const SettingsWrite& write, SaveDone done) {
  // Comes first so that everything below, including the session refresh and the reloaded lists,
  // already works with the new configuration.
  session_.setConfig(write.after);
  // This and namesChanged are worked out now and captured by value, because `write` is a reference
  // that may no longer be valid when the callbacks run.
  auto invalidated = write.after.modelListsInvalidated(write.before);
  session_.services().intervalChanged(write.after.intervalMinutes());
  const bool namesChanged = speakerFingerprint(write.after) != speakerFingerprint(write.before);
  links_.refreshUpdateStatus(
      [this, namesChanged, invalidated = std::move(invalidated), done = std::move(done)] {
        // Transcripts are rendered only when the fingerprint differs, and before the refresh is
        // started.
        if (namesChanged) links_.renderTranscripts();
        // The caller is answered last, after the refresh and after the list reloads were started,
        // so its callback meets a session that is up to date.
        session_.refresh([this, invalidated, done] {
          reloadInvalidatedLists(invalidated);
          answer(done, std::nullopt);
        });
      });
}

// Only the lists that were open come back, and only for a provider that can be used.
void SettingsModel::reloadInvalidatedLists(const std::set<ModelProvider>& providers) {
  for (const auto provider : providers) {
    std::vector<ModelListKey> open;
    for (const auto capability : allModelCapabilities) {
      const ModelListKey key{provider, capability};
      if (!modelLists_.contains(key)) continue;
      // The key is noted before the drop, because the map entry is the only sign that the list was
      // open.
      open.push_back(key);
      dropModelList(key);
    }
    const auto* snapshot = session_.snapshot() ? &*session_.snapshot() : nullptr;
    // For a provider that is not ready, or without a snapshot, the lists stay dropped and are not
    // requested again.
    if (!snapshot || !snapshot->modelReady(provider)) continue;
    // No force is needed: the entries were dropped just above, so loadModels finds nothing that
    // would stop it.
    for (const auto& key : open) loadModels(key, false);
  }
}

// View state.

void SettingsModel::setModelKeyJobProvider(std::optional<ModelProvider> provider) {
  if (assignChanged(modelKeyJobProvider_, provider)) Q_EMIT modelKeyJobProviderChanged();
}

void SettingsModel::stopEditingModelKey(ModelProvider provider) {
  editingModelKeys_.erase(provider);
  Q_EMIT editingModelKeysChanged();
}

void SettingsModel::setEditingModelKeys(std::set<ModelProvider> providers) {
  if (assignChanged(editingModelKeys_, std::move(providers))) Q_EMIT editingModelKeysChanged();
}

void SettingsModel::setEditingStorageKey(bool editing) {
  if (assignChanged(editingStorageKey_, editing)) Q_EMIT editingStorageKeyChanged();
}

void SettingsModel::setKeyFieldRequest(std::optional<ModelProvider> provider) {
  if (assignChanged(keyFieldRequest_, provider)) Q_EMIT keyFieldRequestChanged();
}

void SettingsModel::setStorageKeyFieldRequest(bool requested) {
  if (assignChanged(storageKeyFieldRequest_, requested)) Q_EMIT storageKeyFieldRequestChanged();
}

// Applies the same rule as SettingsDraftState::unsaved, but keeps the result in a member so that
// bound views are notified; a change to the rule belongs in both places.
void SettingsModel::updateUnsaved() {
  bool unsaved = false;
  if (session_.config() && settingsDraft().loaded) {
    const auto& settings = session_.config()->settings;
    try {
      unsaved = settingsDraft().applied(settings) != settings;
    } catch (const SettingsDraft::Incomplete&) {
      unsaved = true;
    }
  }
  if (assignChanged(unsaved_, unsaved)) Q_EMIT unsavedChanged();
}

void SettingsModel::windowClosed() {
  setSettingsDraft(SettingsDraft());
  setEditingModelKeys({});
  setKeyFieldRequest(std::nullopt);
  setEditingStorageKey(false);
  setStorageKeyFieldRequest(false);
  // Goes through the drop instead of clearing the map, so the generations rise and a load still
  // running cannot bring a list back after the window has closed.
  for (const auto provider : allModelProviders) dropModelLists(provider);
}

// For the views.

SettingsModel::SaveDone SettingsModel::viewCallback(QJSValue callback) {
  return [callback](const std::optional<std::string>& error) mutable {
    // A view may pass undefined or another value that is no function; the answer then goes
    // nowhere.
    if (callback.isCallable()) callback.call({QString::fromStdString(error.value_or(""))});
  };
}

void SettingsModel::saveModelKey(const QString& provider, const QString& key) {
  // A text that is no provider's case name is ignored without an answer; the other name overloads
  // for keys do the same.
  if (const auto named = providerNamed(provider)) saveModelKey(*named, key.toStdString());
}

void SettingsModel::removeModelKey(const QString& provider) {
  if (const auto named = providerNamed(provider)) removeModelKey(*named);
}

void SettingsModel::saveStorageKey(const QString& accessKeyID, const QString& secretAccessKey) {
  saveStorageKey(accessKeyID.toStdString(), secretAccessKey.toStdString());
}

void SettingsModel::showKey(const QString& provider) {
  if (const auto named = providerNamed(provider)) showKey(*named);
}

void SettingsModel::editKey(const QString& provider) {
  if (const auto named = providerNamed(provider)) editKey(*named);
}

void SettingsModel::loadModels(const QString& provider, const QString& capability, bool force) {
  const auto named = providerNamed(provider);
  const auto can = modelCapabilityFromRawValue(capability.toStdString());
  // Both names must be known, otherwise nothing is loaded and no failed entry appears.
  if (named && can) loadModels(ModelListKey{*named, *can}, force);
}

void SettingsModel::saveSettings(const QJSValue& done) {
  auto callback = viewCallback(done);
  Settings settings;
  try {
    // Without a configuration the draft's own settings serve as the base, so an incomplete draft
    // is still answered with the sentence for its missing field.
    settings =
        settingsDraft().applied(session_.config() ? session_.config()->settings : settingsDraft().settings);
  } catch (const SettingsDraft::Incomplete& incomplete) {
    return callback(incomplete.description());
  }
  // The draft is read again from what was saved here, not by the pane: the
  // user may have left the pane before the save ends.
  saveSettings(settings, [this, callback = std::move(callback)](const std::optional<std::string>& error) {
    // After an error the draft stays untouched, so the user's input is not lost. On success it is
    // filled before the callback runs, so the view already sees the saved values.
    if (!error) loadSettingsDraft();
    callback(error);
  });
}

void SettingsModel::setStartAtLogin(bool enabled, const QJSValue& done) {
  setStartAtLogin(enabled, viewCallback(done));
}

QStringList SettingsModel::editingModelKeyNames() const {
  QStringList names;
  for (const auto provider : editingModelKeys_) names.append(nameOf(provider));
  return names;
}

void SettingsModel::setEditingModelKeyNames(const QStringList& providers) {
  std::set<ModelProvider> named;
  for (const auto& provider : providers)
    if (const auto one = providerNamed(provider)) named.insert(*one);
  setEditingModelKeys(std::move(named));
}

QString SettingsModel::keyFieldRequestName() const { return nameOf(keyFieldRequest_); }

void SettingsModel::setKeyFieldRequestName(const QString& provider) {
  setKeyFieldRequest(providerNamed(provider));
}

QString SettingsModel::modelKeyJobProviderName() const { return nameOf(modelKeyJobProvider_); }

QList<ModelListValue> SettingsModel::modelListsForViews() const {
  QList<ModelListValue> lists;
  // The list is built anew on each read and follows the order of the map's keys.
  for (const auto& [key, state] : modelLists_) lists.append(ModelListValue::of(key, state));
  return lists;
}

QString SettingsModel::versionText() { return qtText(velmoraVersion); }

QStringList SettingsModel::keyedProviders() {
  QStringList names;
  for (const auto provider : allModelProviders)
    if (needsKey(provider)) names.append(qtText(rawValue(provider)));
  return names;
}

QString SettingsModel::providerName(const QString& provider) {
  const auto named = modelProviderFromRawValue(provider.toStdString());
  return named ? qtText(displayName(*named)) : QString();
}

QStringList SettingsModel::providersOffering(const QString& capability) {
  QStringList names;
  const auto can = modelCapabilityFromRawValue(capability.toStdString());
  // An unknown capability gives an empty list, the same answer as one that no provider offers.
  if (!can) return names;
  for (const auto provider : modelProvidersOffering(*can)) names.append(qtText(rawValue(provider)));
  return names;
}

ModelDraftValue SettingsModel::speechDraftFor(const QString& provider) const {
  const auto named = modelProviderFromRawValue(provider.toStdString());
  if (!named) return {};
  // The suggestion is only returned; putting it into the draft is left to the caller.
  return ModelDraftValue::of(settingsDraft().speechDraft(*named));
}

void SettingsModel::loadSettingsDraft() {
  // Replaces the whole draft, so edits that were not saved are gone afterwards.
  if (session_.config()) setSettingsDraft(SettingsDraft(session_.config()->settings));
}

QVariant SettingsModel::chooseArchiveFolder(const QUrl& folder) {
  // A URL that is not a file URL has no local path, so the view gets undefined and the draft stays
  // as it is.
  if (!folder.isLocalFile()) return {};
  return takeArchiveFolder(folder.toLocalFile().toStdString());
}

QVariant SettingsModel::pickArchiveFolder() {
  // An empty chooser is allowed by Links and is checked here because calling it would throw.
  if (!session_.config() || !links_.chooseFolder) return {};
  const auto picked = links_.chooseFolder(session_.config()->paths.archive);
  if (!picked) return {};
  return takeArchiveFolder(*picked);
}

QVariant SettingsModel::takeArchiveFolder(const std::filesystem::path& folder) {
  if (!session_.config()) return {};
  const auto chosen = ArchiveFolderChoice::choose(folder, session_.config()->paths.userHome);
  // A refusal returns before the draft is touched, so the folder chosen earlier stays in it.
  if (const auto* refused = std::get_if<ArchiveFolderChoice::Refused>(&chosen))
    return QString::fromStdString(refused->sentence);
  // The draft is readable only as a const reference, so a copy is changed and set as a whole
  // through the draft fields, as with other replacements of the draft.
  auto draft = settingsDraft();
  draft.settings.dataDir = std::get<std::string>(chosen);
  setSettingsDraft(std::move(draft));
  // A valid but empty text, which the view can tell apart from the invalid QVariant returned when
  // nothing was chosen.
  return QString();
}

} // namespace velmora

#pragma once

#include "app/model/CoreSession.h"
#include "app/window/settings/KeyRefusal.h"
#include "app/window/settings/ModelListKey.h"
#include "app/window/settings/ModelListState.h"
#include "app/window/settings/ModelListValue.h"
#include "app/window/settings/SettingsDraftFields.h"
#include "core/settings/Config.h"
#include "core/settings/SettingsDraft.h"

#include <QJSValue>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace velmora {

// What the settings pane edits and stores: the draft of the settings, the
// model keys and the storage key, the providers' model lists, and the one
// writer of the settings file, which every change of the settings goes
// through.
//
// Everything here lives on the main thread. A field signals only when an
// assignment stores a different value.
class SettingsModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the application")

  // Case names of the providers whose key row is in editing state.
  Q_PROPERTY(QStringList editingModelKeys READ editingModelKeyNames WRITE setEditingModelKeyNames NOTIFY
                 editingModelKeysChanged)
  Q_PROPERTY(bool editingStorageKey READ editingStorageKey WRITE setEditingStorageKey NOTIFY
                 editingStorageKeyChanged)
  // One per row whose last key save was refused, in the order of the rows' names.
  Q_PROPERTY(QList<velmora::KeyRefusal> keyRefusals READ keyRefusals NOTIFY keyRefusalsChanged)
  // The pane brings the storage key row into view and clears the request.
  Q_PROPERTY(bool storageKeyFieldRequest READ storageKeyFieldRequest WRITE setStorageKeyFieldRequest NOTIFY
                 storageKeyFieldRequestChanged)
  // The provider whose key row the pane brings into view; empty for none.
  Q_PROPERTY(QString keyFieldRequest READ keyFieldRequestName WRITE setKeyFieldRequestName NOTIFY
                 keyFieldRequestChanged)
  // The provider whose key job runs; empty while none runs.
  Q_PROPERTY(QString modelKeyJobProvider READ modelKeyJobProviderName NOTIFY modelKeyJobProviderChanged)
  // The lists there are, loaded, loading or failed; a list that is not there is idle.
  Q_PROPERTY(QList<velmora::ModelListValue> modelLists READ modelListsForViews NOTIFY modelListsChanged)
  // The settings draft, field by field.
  Q_PROPERTY(velmora::SettingsDraftFields* draft READ draftFields CONSTANT)
  // Saving the draft would change the settings in force. An incomplete
  // draft counts as changed; without settings, or before the draft is
  // filled, nothing does.
  Q_PROPERTY(bool unsaved READ unsaved NOTIFY unsavedChanged)
  // The start-at-login switch: on while the login item is enabled or waits for approval.
  Q_PROPERTY(bool startAtLogin READ startsAtLogin NOTIFY startAtLoginChanged)
  Q_PROPERTY(QString version READ versionText CONSTANT)
  // Case names of the providers that take a key, in case order.
  Q_PROPERTY(QStringList keyedProviders READ keyedProviders CONSTANT)

public:
  // The outcome of a settings change: none on success, else the sentence to show.
  using SaveDone = std::function<void(const std::optional<std::string>& error)>;
  // Shows a folder chooser that opens in `current` and returns the folder
  // picked; none when the user cancelled.
  using FolderChooser =
      std::function<std::optional<std::filesystem::path>(const std::filesystem::path& current)>;

  // What a write of the settings sets off beyond this model.
  struct Links {
    // Reads the update status again, then calls `then`.
    std::function<void(std::function<void()> then)> refreshUpdateStatus;
    // Writes the transcripts again after the speaker names changed.
    std::function<void()> renderTranscripts;
    // Lets the user pick the archive folder; none leaves nothing to pick.
    FolderChooser chooseFolder;
  };

  SettingsModel(CoreSession& session, Links links, QObject* parent = nullptr);

  // The four key jobs start only with a coordinator and while no job runs.
  void saveModelKey(ModelProvider provider, const std::string& key);
  void removeModelKey(ModelProvider provider);
  void saveStorageKey(const std::string& accessKeyID, const std::string& secretAccessKey);
  Q_INVOKABLE void removeStorageKey();
  // Show the settings pane at the key field: as it is, or in editing state.
  void showKey(ModelProvider provider);
  void editKey(ModelProvider provider);
  Q_INVOKABLE void showStorageKey();
  Q_INVOKABLE void editStorageKey();
  // Loads a model list unless it is loaded or loading; `force` drops it first.
  void loadModels(const ModelListKey& key, bool force);
  // Checks and writes the settings and puts them in force. The library's
  // speaker names and the start-at-login choice have operations of their
  // own, so they are kept as they are stored when the save happens.
  void saveSettings(const Settings& settings, SaveDone done = {});
  // Switches the login item, then stores the choice in the settings.
  void setStartAtLogin(bool enabled, SaveDone done = {});
  // Reads the stored settings, changes them and saves them, one write at a
  // time, so that no change is lost to another save in flight; then puts
  // them in force.
  void writeSettings(std::function<Settings(const Settings& stored)> change, SaveDone done);

  const std::set<ModelProvider>& editingModelKeys() const { return editingModelKeys_; }
  void setEditingModelKeys(std::set<ModelProvider> providers);
  bool editingStorageKey() const { return editingStorageKey_; }
  void setEditingStorageKey(bool editing);
  QList<KeyRefusal> keyRefusals() const;
  const std::optional<ModelProvider>& keyFieldRequest() const { return keyFieldRequest_; }
  void setKeyFieldRequest(std::optional<ModelProvider> provider);
  bool storageKeyFieldRequest() const { return storageKeyFieldRequest_; }
  void setStorageKeyFieldRequest(bool requested);
  const std::optional<ModelProvider>& modelKeyJobProvider() const { return modelKeyJobProvider_; }
  const std::map<ModelListKey, ModelListState>& modelLists() const { return modelLists_; }
  const SettingsDraft& settingsDraft() const { return draft_->draft(); }
  void setSettingsDraft(SettingsDraft draft) { draft_->setDraft(std::move(draft)); }
  SettingsDraftFields* draftFields() const { return draft_; }
  bool unsaved() const { return unsaved_; }
  bool startsAtLogin() const { return session_.services().loginItemOn(); }

  // The same operations for the views: providers and capabilities by case
  // name; a callback from a view receives the error text, empty on success.
  Q_INVOKABLE void saveModelKey(const QString& provider, const QString& key);
  Q_INVOKABLE void removeModelKey(const QString& provider);
  Q_INVOKABLE void saveStorageKey(const QString& accessKeyID, const QString& secretAccessKey);
  Q_INVOKABLE void showKey(const QString& provider);
  Q_INVOKABLE void editKey(const QString& provider);
  Q_INVOKABLE void loadModels(const QString& provider, const QString& capability, bool force);
  // Saves the settings draft put onto the settings in force; a draft that
  // lacks a field answers with that field's sentence and saves nothing.
  Q_INVOKABLE void saveSettings(const QJSValue& done);
  Q_INVOKABLE void setStartAtLogin(bool enabled, const QJSValue& done);
  // A view's callback, handed the error text, empty on success.
  static SaveDone viewCallback(QJSValue callback);

  static QString versionText();
  static QStringList keyedProviders();
  // A provider's display name by case name; empty for any other text.
  Q_INVOKABLE static QString providerName(const QString& provider);
  // Case names of the providers offering the capability ("text", "speech"), in case order.
  Q_INVOKABLE static QStringList providersOffering(const QString& capability);
  // The speech choice to start from for the provider; an empty name gives
  // no provider and no model.
  Q_INVOKABLE velmora::ModelDraftValue speechDraftFor(const QString& provider) const;
  // Fills the draft from the settings in force; without them nothing changes.
  Q_INVOKABLE void loadSettingsDraft();
  // Puts the folder into the draft as archive folder: "" when it was taken,
  // the sentence when it lies in a protected place, undefined without settings.
  Q_INVOKABLE QVariant chooseArchiveFolder(const QUrl& folder);
  // Lets the user pick the archive folder, opening in the one in force, and
  // puts it into the draft as chooseArchiveFolder does; undefined also when
  // the user cancelled.
  Q_INVOKABLE QVariant pickArchiveFolder();
  // The main window closed: the draft, the key rows' state and the lists go.
  Q_INVOKABLE void windowClosed();

  QStringList editingModelKeyNames() const;
  void setEditingModelKeyNames(const QStringList& providers);
  QString keyFieldRequestName() const;
  // Any text but a provider's case name clears the request.
  void setKeyFieldRequestName(const QString& provider);
  QString modelKeyJobProviderName() const;
  QList<ModelListValue> modelListsForViews() const;

Q_SIGNALS:
  // The settings pane is to be shown: a key field was asked for.
  void paneWanted();
  void editingModelKeysChanged();
  void editingStorageKeyChanged();
  void keyRefusalsChanged();
  void storageKeyFieldRequestChanged();
  void keyFieldRequestChanged();
  void modelKeyJobProviderChanged();
  void modelListsChanged();
  void unsavedChanged();
  void startAtLoginChanged();

private:
  // The configurations around one write of the settings.
  struct SettingsWrite {
    Config before;
    Config after;
  };

  bool keyJobsAllowed() const;
  void setModelKeyJobProvider(std::optional<ModelProvider> provider);
  void stopEditingModelKey(ModelProvider provider);
  // The refusal of a key job's report for the row, or none when it passed.
  void noteKeyRefusal(std::string_view row, const JobReport& report);
  void setModelList(const ModelListKey& key, ModelListState state);
  void modelsListed(const ModelListKey& key, std::int64_t generation, ModelListState state);
  void dropModelList(const ModelListKey& key);
  // Drops the provider's lists that are there, text before speech.
  void dropModelLists(ModelProvider provider);
  // A provider the snapshot no longer counts as ready leaves editing and loses its lists.
  void forgetProvidersNotReady(const Snapshot& snapshot);
  void balanceKeyChanged(bool read);
  void settingsWritten(const SettingsWrite& write, SaveDone done);
  // Puts the folder into the draft as archive folder, unless it lies in a protected place.
  QVariant takeArchiveFolder(const std::filesystem::path& folder);
  void reloadInvalidatedLists(const std::set<ModelProvider>& providers);
  void updateUnsaved();

  CoreSession& session_;
  Links links_;
  std::set<ModelProvider> editingModelKeys_;
  bool editingStorageKey_ = false;
  std::map<std::string, std::string> keyRefusals_;
  bool storageKeyFieldRequest_ = false;
  std::optional<ModelProvider> keyFieldRequest_;
  std::optional<ModelProvider> modelKeyJobProvider_;
  std::map<ModelListKey, ModelListState> modelLists_;
  // Raised by each load and drop of a key; a load's answer counts only while it is unchanged.
  std::map<ModelListKey, std::int64_t> modelListGeneration_;
  SettingsDraftFields* draft_;
  bool unsaved_ = false;
  // Held on a worker across one read and write of the settings.
  std::mutex settingsWrite_;
};

} // namespace velmora

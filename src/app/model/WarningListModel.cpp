/*
 * Shows the status warnings to QML, one row each, and gives warning kinds and actions their text
 * names. The names stand in two tables indexed by the enumeration's number, and both data() and
 * key() go through caseName() to read them. Rows are held by the RowListModel base; this class
 * says what a row shows for a role and by which key it is known.
 */
#include "app/model/WarningListModel.h"

#include "app/values/QtValues.h"

#include <array>

namespace velmora {
namespace {

// In the order of the enumerations.
constexpr std::array<std::string_view, warningKindCount> kindNames{"sessionUnreadable",
                                                                   "sessionExpired",
                                                                   "plaudUnreachable",
                                                                   "downloadsFailed",
                                                                   "syncError",
                                                                   "noRecentSync",
                                                                   "noAPIKey",
                                                                   "keyRejected",
                                                                   "quotaPaused",
                                                                   "transcriptionsFailed",
                                                                   "lowBalance",
                                                                   "speechModelMissing",
                                                                   "speechModelUnknown",
                                                                   "speechModelUnloadable",
                                                                   "noModelKey",
                                                                   "modelKeyRejected",
                                                                   "modelQuotaPaused",
                                                                   "modelServerNotRunning",
                                                                   "processingFailed",
                                                                   "storageKeyRejected",
                                                                   "storageUnusable",
                                                                   "storageFailed",
                                                                   "storageDeletionsHeldBack",
                                                                   "storageUnreachable",
                                                                   "storageInboxRefused",
                                                                   "recordingsWithoutAudio",
                                                                   "archiveProblem",
                                                                   "protectedLocation",
                                                                   "microphoneRefused",
                                                                   "systemAudioRefused",
                                                                   "screenRefused",
                                                                   "notificationsOff",
                                                                   "storageStateRepaired"};

// The position is the action's number: logIn is 0, retry is 6 and none is 11. A new action needs
// its name at the same place as in the enumeration. A name too many does not compile, but one too
// few does and leaves an empty text at the end.
constexpr std::array<std::string_view, allWarningActions.size()> actionNames{"logIn",
                                                                             "syncNow",
                                                                             "diagnostics",
                                                                             "changeKey",
                                                                             "changeStorageKey",
                                                                             "addKey",
                                                                             "retry",
                                                                             "openSettings",
                                                                             "downloadSpeechModel",
                                                                             "openNotificationSettings",
                                                                             "openPrivacySettings",
                                                                             "none"};

} // namespace

// The index is not checked, so the kind must be one of the enumeration's cases. For example,
// number 10 reads "lowBalance".
std::string_view caseName(WarningKind kind) { return kindNames[static_cast<std::size_t>(rawValue(kind))]; }

// Takes the number of the action straight from the enumeration, so the actions must stay numbered
// from 0 without gaps.
std::string_view caseName(WarningAction action) { return actionNames[static_cast<std::size_t>(action)]; }

QVariant WarningListModel::data(const QModelIndex& index, int role) const {
  const auto* warning = rowAt(index);
  // An index without a row gives an invalid QVariant, as Qt's models do for data they do not have.
  if (!warning) return {};
  switch (role) {
  case KindRole:
    return qtText(caseName(warning->kind));
  case TextRole:
    return qtText(warning->text);
  case ActionRole:
    return qtText(caseName(warning->action));
  case NeedsAttentionRole:
    return warning->needsAttention;
  case ProviderRole:
    // Most kinds of reader want a text here, so a warning without a provider gives an empty string
    // and not an invalid value.
    return warning->provider ? qtText(rawValue(*warning->provider)) : QString();
  default:
    return {};
  }
}

// These are the names a QML delegate uses. A new role needs an entry here as well as a case in
// data(); without the entry, delegates cannot reach it by name.
QHash<int, QByteArray> WarningListModel::roleNames() const {
  return {{KindRole, "kind"},
          {TextRole, "text"},
          {ActionRole, "action"},
          {NeedsAttentionRole, "needsAttention"},
          {ProviderRole, "provider"}};
}

// Joins kind and provider, so the same kind for two providers gives two keys. Without a provider
// the slash stays, as in "lowBalance/". Text and action are left out: a warning whose wording
// changes keeps its key, and two warnings of the same kind and provider share one.
std::string WarningListModel::key(const Warning& warning) const {
  return std::string(caseName(warning.kind)) + "/" +
         (warning.provider ? std::string(rawValue(*warning.provider)) : std::string());
}

} // namespace velmora

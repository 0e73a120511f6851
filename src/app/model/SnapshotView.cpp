/*
 * Builds the whole tree of views for one snapshot in a single constructor. Plain values are
 * converted directly, parts that may be absent go through viewOf, and the facts per provider are
 * gathered by asking the snapshot about each provider in turn.
 */
#include "app/model/SnapshotView.h"

#include "app/model/ViewSlot.h"
#include "app/values/QtValues.h"

#include "core/status/KeyRejection.h"

namespace velmora {

// Each part gets this object as its parent, so Qt deletes the parts with it. The lambdas may hold
// the snapshot by reference because they are called only during construction.
SnapshotView::SnapshotView(const Snapshot& snapshot, QObject* parent)
    : QObject(parent), takenAt_(qtDateTime(snapshot.takenAt)), isNew_(snapshot.isNew()),
      lastRun_(viewOf<LastRunView>(snapshot.lastRun, this)),
      archive_(new ArchiveView(snapshot.archive, this)), session_(new SessionView(snapshot.session, this)),
      modelKeys_(new ProviderTexts(
          [&](ModelProvider provider) { return qtText(rawValue(snapshot.modelKey(provider))); }, this)),
      keyRejections_(new ProviderTexts(
          [&](ModelProvider provider) {
            // An empty text means that the provider's key was not refused.
            return snapshot.rejectedKeys.contains(provider) ? qtText(KeyRejection::modelKey(provider))
                                                            : QString();
          },
          this)),
      modelReady_(
          new ProviderFlags([&](ModelProvider provider) { return snapshot.modelReady(provider); }, this)),
      balance_(viewOf<BalanceView>(snapshot.balance, this)),
      speechModel_(viewOf<SpeechModelView>(snapshot.speechModel, this)),
      storage_(viewOf<StorageView>(snapshot.storage, this)) {}

} // namespace velmora

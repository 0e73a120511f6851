/*
 * Copies a StorageStatus into constant properties once, at construction, so a changed status needs
 * a new view.
 */
#include "app/model/StorageView.h"

#include "app/values/QtValues.h"

#include "core/status/KeyRejection.h"

namespace velmora {

// Members are initialised in the order of their declaration: copied_ must stay declared before
// lastSuccessAt_, which reads it.
StorageView::StorageView(const StorageStatus& storage, QObject* parent)
    : QObject(parent), placeLine_(qtText(storage.placeLine())), key_(qtText(rawValue(storage.key))),
      keyRejection_(storage.paused == StoragePause::key ? qtText(KeyRejection::storageKey) : QString()),
      copied_(storage.lastSuccessAt.has_value()),
      lastSuccessAt_(copied_ ? qtDateTime(*storage.lastSuccessAt) : QDateTime()),
      countsLine_(qtText(storage.countsLine())), waitingSizeLine_(qtOptionalText(storage.waitingSizeLine())),
      inboxLine_(qtOptionalText(storage.inboxLine())) {}

} // namespace velmora

/*
 * Pairs the recordings to delete with the one fact their confirmation needs.
 */
#include "app/window/DeleteRequest.h"

#include "app/values/QtValues.h"
#include "core/status/DeleteConfirmation.h"

#include <set>

namespace velmora {

DeleteRequest DeleteRequest::of(std::vector<std::string> ids, const std::vector<RecordingRow>& rows) {
  // Worked out on a set copied from the IDs, before the next line moves the vector away.
  const bool fromPlaud = DeleteConfirmation::fromPlaud(std::set<std::string>(ids.begin(), ids.end()), rows);
  return {std::move(ids), fromPlaud};
}

QVariantMap DeleteRequest::toVariant() const {
  return {{QStringLiteral("ids"), qtTexts(ids)}, {QStringLiteral("fromPlaud"), fromPlaud}};
}

} // namespace velmora

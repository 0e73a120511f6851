/*
 * Turns picked rows into the ids and the summary line of a confirmation, sorting them by start
 * time first.
 */
#include "app/window/RetranscribeRequest.h"

#include "app/values/QtValues.h"
#include "app/window/RecordingsModel.h"

#include <algorithm>
#include <cstdint>

namespace velmora {

RetranscribeRequest RetranscribeRequest::of(std::vector<RecordingRow> rows, const RecordingsModel& model) {
  // The rows came by value, so sorting them leaves the caller's order alone.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const RecordingRow& a, const RecordingRow& b) { return a.startAt < b.startAt; });
  RetranscribeRequest request;
  std::vector<std::uint64_t> durations;
  for (const auto& row : rows) {
    request.ids.push_back(row.id);
    durations.push_back(row.durationMs);
  }
  // With no rows the model is still asked, with an empty list.
  request.summary = model.retranscribeSummary(durations);
  return request;
}

QVariantMap RetranscribeRequest::toVariant() const {
  return {{QStringLiteral("ids"), qtTexts(ids)}, {QStringLiteral("summary"), qtText(summary)}};
}

} // namespace velmora

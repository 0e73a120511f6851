#pragma once

#include "core/status/RecordingRow.h"

#include <QVariantMap>

#include <string>
#include <vector>

namespace velmora {

class RecordingsModel;

// A pending transcribe-again confirmation: the recordings, earliest first,
// and the line that sums up their length and cost.
struct RetranscribeRequest {
  std::vector<std::string> ids;
  std::string summary;

  // Rows that start at the same time keep the order they are given in.
  static RetranscribeRequest of(std::vector<RecordingRow> rows, const RecordingsModel& model);

  // {ids, summary}, as the confirmation reads it.
  QVariantMap toVariant() const;

  bool operator==(const RetranscribeRequest&) const = default;
};

} // namespace velmora

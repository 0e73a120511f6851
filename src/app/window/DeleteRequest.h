#pragma once

#include "core/status/RecordingRow.h"

#include <QVariantMap>

#include <string>
#include <vector>

namespace velmora {

// A pending move-to-Trash confirmation: the recordings and whether any of
// them came from Plaud, which the confirmation mentions.
struct DeleteRequest {
  std::vector<std::string> ids;
  bool fromPlaud = false;

  // IDs without a row count as not from Plaud.
  static DeleteRequest of(std::vector<std::string> ids, const std::vector<RecordingRow>& rows);

  // {ids, fromPlaud}, as the confirmation reads it.
  QVariantMap toVariant() const;

  bool operator==(const DeleteRequest&) const = default;
};

} // namespace velmora

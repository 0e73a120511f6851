#pragma once

#include "core/status/RecordingRow.h"

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velmora {

// The rows of the recordings list as the last load kept them, in the
// list's order, each found by its ID without a walk over the others. The
// one store of the rows: the table shows them in its own order by their
// places here.
class RecordingRows {
public:
  const std::vector<RecordingRow>& rows() const { return rows_; }

  void setRows(std::vector<RecordingRow> rows) {
    rows_ = std::move(rows);
    positions_.clear();
    positions_.reserve(rows_.size());
    for (std::size_t at = 0; at < rows_.size(); ++at) positions_.try_emplace(rows_[at].id, at);
  }

  // The place of the row with this ID; none when there is none. Of rows
  // that share an ID, the first.
  std::optional<std::size_t> positionOf(const std::string& id) const {
    const auto found = positions_.find(id);
    return found == positions_.end() ? std::nullopt : std::optional(found->second);
  }
  // The row with this ID; null when there is none.
  const RecordingRow* find(const std::string& id) const {
    const auto at = positionOf(id);
    return at ? &rows_[*at] : nullptr;
  }

  // Replaces the row with the same ID; false when there is none, or it is the same.
  bool updateRow(RecordingRow row) {
    const auto at = positionOf(row.id);
    if (!at || rows_[*at] == row) return false;
    rows_[*at] = std::move(row);
    return true;
  }

private:
  std::vector<RecordingRow> rows_;
  // The place of each ID's first row.
  std::unordered_map<std::string, std::size_t> positions_;
};

} // namespace velmora

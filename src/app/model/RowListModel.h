#pragma once

#include <QAbstractListModel>

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace velmora {

// A list model over rows that each have a key of their own. A new list is
// applied in place: rows that went are removed, rows that came are
// inserted, rows that moved are moved and rows that changed are updated, so
// that a view keeps its place and what it shows of the rows that stayed.
template <typename Row> class RowListModel : public QAbstractListModel {
public:
  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }

  const std::vector<Row>& rows() const { return rows_; }

  void setRows(std::vector<Row> rows) {
    if (rows == rows_) return;
    // Into or out of an empty list there is no place to keep: one reset
    // spares the view a signal per row.
    if (rows_.empty() || rows.empty() || !keysAreUnique(rows) || !keysAreUnique(rows_))
      return reset(std::move(rows));
    // Moved rows leave the index wrong until all are placed: none is found meanwhile.
    positions_.clear();
    removeRowsMissingFrom(rows);
    for (int index = 0; index < static_cast<int>(rows.size()); ++index) place(std::move(rows[index]), index);
    reindex();
  }

  // The place of the row with this key; none when there is none. Of rows
  // that share a key, the first.
  std::optional<std::size_t> positionOf(const std::string& key) const {
    const auto found = positions_.find(key);
    return found == positions_.end() ? std::nullopt : std::optional(found->second);
  }
  // The row with this key; null when there is none.
  const Row* find(const std::string& key) const {
    const auto at = positionOf(key);
    return at ? &rows_[*at] : nullptr;
  }

  // Replaces the row with the same key; false when there is none, or it is the same.
  bool updateRow(Row row) {
    const auto at = positionOf(key(row));
    if (!at || rows_[*at] == row) return false;
    rows_[*at] = std::move(row);
    const auto changed = this->index(static_cast<int>(*at));
    Q_EMIT dataChanged(changed, changed);
    return true;
  }

protected:
  virtual std::string key(const Row& row) const = 0;

  // The row behind an index of this model; null for any other index.
  const Row* rowAt(const QModelIndex& index) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
      return nullptr;
    return &rows_[static_cast<std::size_t>(index.row())];
  }

private:
  bool keysAreUnique(const std::vector<Row>& rows) const {
    std::unordered_set<std::string> keys;
    keys.reserve(rows.size());
    for (const auto& row : rows)
      if (!keys.insert(key(row)).second) return false;
    return true;
  }

  void reset(std::vector<Row> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    reindex();
    endResetModel();
  }

  // Once the rows are in their places: a view told of them may look them up.
  void reindex() {
    positions_.clear();
    positions_.reserve(rows_.size());
    for (std::size_t at = 0; at < rows_.size(); ++at) positions_.try_emplace(key(rows_[at]), at);
  }

  void removeRowsMissingFrom(const std::vector<Row>& rows) {
    std::unordered_set<std::string> kept;
    kept.reserve(rows.size());
    for (const auto& row : rows) kept.insert(key(row));
    for (int index = static_cast<int>(rows_.size()) - 1; index >= 0; --index) {
      if (kept.contains(key(rows_[static_cast<std::size_t>(index)]))) continue;
      beginRemoveRows({}, index, index);
      rows_.erase(rows_.begin() + index);
      endRemoveRows();
    }
  }

  // Puts `row` at `index`: the rows before it are already in their place.
  void place(Row row, int index) {
    const auto at = static_cast<std::size_t>(index);
    const auto found = std::find_if(rows_.begin() + index, rows_.end(),
                                    [&](const Row& held) { return key(held) == key(row); });
    if (found == rows_.end()) {
      beginInsertRows({}, index, index);
      rows_.insert(rows_.begin() + index, std::move(row));
      endInsertRows();
      return;
    }
    const auto from = static_cast<int>(found - rows_.begin());
    if (from != index) {
      beginMoveRows({}, from, from, {}, index);
      std::rotate(rows_.begin() + index, rows_.begin() + from, rows_.begin() + from + 1);
      endMoveRows();
    }
    if (rows_[at] == row) return;
    rows_[at] = std::move(row);
    Q_EMIT dataChanged(this->index(index), this->index(index));
  }

  std::vector<Row> rows_;
  // The place of each key's first row.
  std::unordered_map<std::string, std::size_t> positions_;
};

} // namespace velmora

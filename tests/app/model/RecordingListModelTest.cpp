#include "app/model/RecordingListModel.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <string>
#include <vector>

namespace velmora {
namespace {

RecordingRow rowOf(const std::string& id, std::uint64_t durationMs = 60000) {
  RecordingRow row;
  row.id = id;
  row.durationMs = durationMs;
  return row;
}

std::vector<RecordingRow> rowsOf(const std::vector<std::string>& ids) {
  std::vector<RecordingRow> rows;
  for (const auto& id : ids) rows.push_back(rowOf(id));
  return rows;
}

std::vector<std::string> idsOf(const RecordingListModel& model) {
  std::vector<std::string> ids;
  for (const auto& row : model.rows()) ids.push_back(row.id);
  return ids;
}

// After a new list was applied in place (rows removed, moved and
// inserted), each row is found by its ID where it now stands, and an update
// changes that row alone.
TEST(RecordingListModelTest, RowsAreFoundAndUpdatedByIDWhereANewListPutThem) {
  RecordingListModel model;
  model.setRows(rowsOf({"a", "b", "c", "d"}));
  model.setRows(rowsOf({"d", "e", "b", "a"}));
  ASSERT_EQ(idsOf(model), (std::vector<std::string>{"d", "e", "b", "a"}));
  for (std::size_t at = 0; at < model.rows().size(); ++at) {
    const auto& id = model.rows()[at].id;
    SCOPED_TRACE(id);
    EXPECT_EQ(model.positionOf(id), at);
    EXPECT_EQ(model.find(id), &model.rows()[at]);
  }
  EXPECT_EQ(model.positionOf("c"), std::nullopt);
  EXPECT_EQ(model.find("c"), nullptr);

  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  EXPECT_TRUE(model.updateRow(rowOf("b", 90000)));
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 2);
  EXPECT_EQ(changed[0][1].value<QModelIndex>().row(), 2);
  EXPECT_EQ(model.rows()[2].durationMs, 90000u);
  EXPECT_EQ(idsOf(model), (std::vector<std::string>{"d", "e", "b", "a"}));

  // A row the list does not hold, or the same row again, changes nothing.
  EXPECT_FALSE(model.updateRow(rowOf("c", 90000)));
  EXPECT_FALSE(model.updateRow(rowOf("b", 90000)));
  EXPECT_EQ(changed.count(), 1);

  // Out of an empty list and back.
  model.setRows({});
  EXPECT_EQ(model.find("b"), nullptr);
  model.setRows(rowsOf({"x", "b"}));
  EXPECT_EQ(model.positionOf("b"), 1u);
}

} // namespace
} // namespace velmora

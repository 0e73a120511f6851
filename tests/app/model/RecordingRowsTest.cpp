#include "app/model/RecordingRows.h"

#include <gtest/gtest.h>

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

std::vector<std::string> idsOf(const RecordingRows& store) {
  std::vector<std::string> ids;
  for (const auto& row : store.rows()) ids.push_back(row.id);
  return ids;
}

// After a new list replaced the rows (some gone, moved and new), each row
// is found by its ID where it now stands, and an update changes that row alone.
TEST(RecordingRowsTest, RowsAreFoundAndUpdatedByIDWhereANewListPutThem) {
  RecordingRows store;
  store.setRows(rowsOf({"a", "b", "c", "d"}));
  store.setRows(rowsOf({"d", "e", "b", "a"}));
  ASSERT_EQ(idsOf(store), (std::vector<std::string>{"d", "e", "b", "a"}));
  for (std::size_t at = 0; at < store.rows().size(); ++at) {
    const auto& id = store.rows()[at].id;
    SCOPED_TRACE(id);
    EXPECT_EQ(store.positionOf(id), at);
    EXPECT_EQ(store.find(id), &store.rows()[at]);
  }
  EXPECT_EQ(store.positionOf("c"), std::nullopt);
  EXPECT_EQ(store.find("c"), nullptr);

  EXPECT_TRUE(store.updateRow(rowOf("b", 90000)));
  EXPECT_EQ(store.rows()[2].durationMs, 90000u);
  EXPECT_EQ(store.rows()[3].durationMs, 60000u);
  EXPECT_EQ(idsOf(store), (std::vector<std::string>{"d", "e", "b", "a"}));

  // A row the list does not hold, or the same row again, changes nothing.
  EXPECT_FALSE(store.updateRow(rowOf("c", 90000)));
  EXPECT_FALSE(store.updateRow(rowOf("b", 90000)));
  EXPECT_EQ(store.find("c"), nullptr);

  // Out of an empty list and back.
  store.setRows({});
  EXPECT_EQ(store.find("b"), nullptr);
  store.setRows(rowsOf({"x", "b"}));
  EXPECT_EQ(store.positionOf("b"), 1u);
}

} // namespace
} // namespace velmora

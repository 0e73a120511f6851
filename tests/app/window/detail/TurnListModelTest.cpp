/*
 * Checks the list model that shows a recording's transcript turns. A test builds a detail, hands
 * its address to show and reads the rows back through roles. Calling show again brings in later
 * changes to the detail, and null empties the list. The tests also cover finding the active turn
 * for a playback time and a turn's speaker by its ID.
 */
#include "app/window/detail/TurnListModel.h"
#include "app/window/detail/DetailSpeaker.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <cmath>

namespace velmora {
namespace {

// The base turns are just the turn's own ID at both ends. An empty speaker leaves the speaker ID
// unset instead of storing an empty string.
Transcript::Turn turn(std::size_t id, double start, std::string text = "", std::string speaker = "") {
  Transcript::Turn made;
  made.id = id;
  made.baseTurns = {id, id};
  made.start = start;
  made.text = std::move(text);
  if (!speaker.empty()) made.speakerID = std::move(speaker);
  return made;
}

LocalRecordingDetail detailOf(std::vector<Transcript::Turn> turns) {
  LocalRecordingDetail detail;
  detail.turns = std::move(turns);
  return detail;
}

QVariant role(const TurnListModel& list, int row, TurnListModel::Role role) {
  return list.data(list.index(row), role);
}

TEST(TurnListModelTest, TheActiveTurnIsTheLastStartedOne) {
  TurnListModel list;
  // The IDs have gaps, so a result of 4 can only be an ID and not a row.
  const auto detail = detailOf({turn(0, 2.0), turn(4, 10.0), turn(9, 20.0)});
  list.show(&detail);
  EXPECT_FALSE(list.activeTurn(1.9).isValid());
  // A turn is active from its exact start, and stays so until the next one starts: 19.99 still
  // gives turn 4.
  EXPECT_EQ(list.activeTurn(2), QVariant(qint64(0)));
  EXPECT_EQ(list.activeTurn(19.99), QVariant(qint64(4)));
  EXPECT_EQ(list.activeTurn(500), QVariant(qint64(9)));
  // Every ordering comparison with NaN is false, so a search by start time needs to handle it
  // apart or it could land on either end.
  EXPECT_FALSE(list.activeTurn(NAN).isValid());
  list.show(nullptr);
  EXPECT_FALSE(list.activeTurn(5).isValid());
}

// A view keeps its rows, and so its scroll position, across a reload: the
// rows that stay are changed in place, and only those past the end of the
// shorter transcript come or go.
TEST(TurnListModelTest, AReloadChangesTheRowsInPlace) {
  TurnListModel list;
  auto detail = detailOf({turn(0, 0, "Hello"), turn(1, 10, "Hi"), turn(2, 20, "Bye")});
  list.show(&detail);
  ASSERT_EQ(list.rowCount(), 3);
  // The spies start after the first show, so they see only the reloads.
  QSignalSpy reset(&list, &QAbstractItemModel::modelReset);
  QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
  QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(&list, &QAbstractItemModel::rowsRemoved);

  detail.turns[1].text = "Hi there";
  detail.editedTurns = {1};
  detail.uneditedTexts = {{1, "Hi"}};
  detail.turns.push_back(turn(3, 30, "Later"));
  // The same object is shown again, so its address says nothing about what changed; only row 1 may
  // be reported, and the new turn as an insertion at row 3.
  list.show(&detail);
  EXPECT_EQ(list.rowCount(), 4);
  ASSERT_EQ(changed.size(), 1);
  EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
  EXPECT_EQ(role(list, 1, TurnListModel::textRole), "Hi there");
  EXPECT_TRUE(role(list, 1, TurnListModel::editedRole).toBool());
  EXPECT_EQ(role(list, 1, TurnListModel::uneditedRole), "Hi");
  // A turn without a correction has no unedited text, not an empty one.
  EXPECT_FALSE(role(list, 0, TurnListModel::uneditedRole).isValid());
  ASSERT_EQ(inserted.size(), 1);
  EXPECT_EQ(inserted[0][1].toInt(), 3);
  EXPECT_EQ(list.rowOf(3), 3);

  // Four rows shrink to one, and a single signal must cover rows 1 to 3. The edit of turn 1 is
  // still listed in the detail although that turn is gone.
  detail.turns.resize(1);
  list.show(&detail);
  EXPECT_EQ(list.rowCount(), 1);
  ASSERT_EQ(removed.size(), 1);
  EXPECT_EQ(removed[0][1].toInt(), 1);
  EXPECT_EQ(removed[0][2].toInt(), 3);
  EXPECT_EQ(list.rowOf(3), -1);
  EXPECT_EQ(reset.size(), 0);
}

TEST(TurnListModelTest, ATurnNamesTheFirstSpeakerOfItsIDAndNoneItDoesNotKnow) {
  // One turn with a listed speaker, one whose ID no speaker has, and one without an ID.
  auto detail = detailOf({turn(0, 0, "a", "voice_anna"), turn(1, 5, "b", "speaker_9"), turn(2, 9, "c")});
  // Two entries share an ID, and the label must come from the first.
  detail.speakers = {{"voice_anna", "Anna", "Anna", LocalRecordingDetail::Scope::library},
                     {"voice_anna", "Other"}};
  TurnListModel list;
  list.show(&detail);
  EXPECT_EQ(role(list, 0, TurnListModel::speakerRole).value<DetailSpeaker>().label, "Anna");
  EXPECT_EQ(role(list, 0, TurnListModel::speakerRole).value<DetailSpeaker>().scope, "library");
  EXPECT_FALSE(role(list, 1, TurnListModel::speakerRole).isValid());
  EXPECT_FALSE(role(list, 2, TurnListModel::speakerRole).isValid());
  // Without a speaker the ID still reads as an empty string, while the speaker itself is invalid.
  EXPECT_EQ(role(list, 2, TurnListModel::speakerIDRole), "");
}

} // namespace
} // namespace velmora

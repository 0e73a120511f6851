/*
 * Keeps a recording's transcript as model rows and tells views about the rows that differ after a
 * new reading. Control runs from show, which has marksOf work out the extras of each turn, to
 * replaceRows, which trims the tail, compares what is left row by row and appends the rest. turns_
 * and marks_ share one index and must stay equal in length, because data reads both at the same
 * row. Rows are matched by position, not by turn ID, so a turn added at the front rewrites the
 * rows after it.
 */
#include "app/window/detail/TurnListModel.h"

#include "app/window/detail/DetailSpeaker.h"
#include "core/status/Playback.h"

#include <algorithm>
#include <map>

namespace velmora {

std::vector<TurnListModel::Marks> TurnListModel::marksOf(const LocalRecordingDetail& detail) {
  // The first of a repeated speaker ID wins.
  std::map<std::string, QVariant> speakers;
  for (const auto& speaker : detail.speakers)
    speakers.emplace(speaker.id, QVariant::fromValue(DetailSpeaker::of(speaker)));
  std::vector<Marks> marks;
  marks.reserve(detail.turns.size());
  for (const auto& turn : detail.turns) {
    const auto unedited = detail.uneditedTexts.find(turn.id);
    // A turn without a speaker ID gets the same end iterator as an ID the detail does not know, so
    // both end up with a null speaker below.
    const auto speaker = turn.speakerID ? speakers.find(*turn.speakerID) : speakers.end();
    marks.push_back({detail.isEdited(turn),
                     unedited != detail.uneditedTexts.end()
                         ? QVariant(QString::fromStdString(unedited->second))
                         : QVariant(),
                     speaker != speakers.end() ? speaker->second : QVariant()});
  }
  return marks;
}

void TurnListModel::show(const LocalRecordingDetail* detail) {
  if (!detail) return replaceRows({}, {});
  replaceRows(detail->turns, marksOf(*detail));
}

void TurnListModel::replaceRows(std::vector<Transcript::Turn> turns, std::vector<Marks> marks) {
  const auto kept = std::min(turns.size(), turns_.size());
  if (turns.size() < turns_.size()) {
    // Both row numbers are inclusive. With 5 rows stored and 3 new ones, kept is 3 and rows 3 to 4
    // go. Both vectors must shrink between the begin and end calls, as views may read the model
    // again right after.
    beginRemoveRows({}, int(kept), int(turns_.size()) - 1);
    turns_.resize(kept);
    marks_.resize(kept);
    endRemoveRows();
  }
  for (std::size_t row = 0; row < kept; ++row) {
    // A row that is equal in both parts is skipped without a signal, so its delegate is left
    // alone. The marks count too: a speaker's details can change while the turn stays the same.
    if (turns_[row] == turns[row] && marks_[row] == marks[row]) continue;
    turns_[row] = std::move(turns[row]);
    marks_[row] = std::move(marks[row]);
    Q_EMIT dataChanged(index(int(row)), index(int(row)));
  }
  if (turns.size() > kept) {
    // The loop above moved single elements out but left the vector's size as it was, so the size
    // still counts the new rows. With 3 stored and 5 new, rows 3 to 4 are inserted.
    beginInsertRows({}, int(kept), int(turns.size()) - 1);
    const auto from = std::ptrdiff_t(kept);
    turns_.insert(turns_.end(), std::make_move_iterator(turns.begin() + from),
                  std::make_move_iterator(turns.end()));
    marks_.insert(marks_.end(), std::make_move_iterator(marks.begin() + from),
                  std::make_move_iterator(marks.end()));
    endInsertRows();
  }
}

int TurnListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(turns_.size());
}

QVariant TurnListModel::data(const QModelIndex& index, int role) const {
  // Turns away indexes that are invalid, out of range or from another model before the row is used
  // as a subscript, which is itself unchecked.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const auto& turn = turns_[std::size_t(index.row())];
  const auto& marks = marks_[std::size_t(index.row())];
  switch (Role(role)) {
  case turnIDRole:
    return qint64(turn.id);
  case lowerRole:
    return qint64(turn.baseTurns.lower);
  case upperRole:
    return qint64(turn.baseTurns.upper);
  case speakerIDRole:
    return QString::fromStdString(turn.speakerID.value_or(""));
  case labelRole:
    return QString::fromStdString(turn.label);
  case startRole:
    return turn.start;
  case textRole:
    return QString::fromStdString(turn.text);
  case editedRole:
    return marks.edited;
  case uneditedRole:
    return marks.unedited;
  case speakerRole:
    return marks.speaker;
  }
  return {};
}

QHash<int, QByteArray> TurnListModel::roleNames() const {
  return {{turnIDRole, "turnID"},       {lowerRole, "lower"},   {upperRole, "upper"},
          {speakerIDRole, "speakerID"}, {labelRole, "label"},   {startRole, "start"},
          {textRole, "text"},           {editedRole, "edited"}, {uneditedRole, "unedited"},
          {speakerRole, "speaker"}};
}

QVariant TurnListModel::activeTurn(double time) const {
  // The answer is a turn ID, not a row; rowOf turns it into one.
  const auto active = Playback::activeTurn(time, turns_);
  return active ? QVariant(qint64(*active)) : QVariant();
}

// Scans from the front. The row holds only until the next show, which may put another turn there.
int TurnListModel::rowOf(qint64 turnID) const {
  const auto found = std::find_if(turns_.begin(), turns_.end(), [turnID](const Transcript::Turn& turn) {
    return qint64(turn.id) == turnID;
  });
  return found == turns_.end() ? -1 : int(found - turns_.begin());
}

} // namespace velmora

#pragma once

#include <QAbstractListModel>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

// After Qt's headers: moc cannot read the standard <concepts> it pulls in otherwise.
#include "core/status/LocalRecordingDetail.h"

#include <vector>

namespace velmora {

// The open recording's transcript, one row per turn. A detail read again
// changes the rows in place and adds or removes only those at the end, so
// that a view keeps its rows and its scroll position across reloads.
class TurnListModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the application")

public:
  // speakerRole: the turn's speaker (a DetailSpeaker), null
  // when the detail knows none of that ID; uneditedRole: the text before the
  // user's edits, null when there is none.
  enum Role {
    turnIDRole = Qt::UserRole + 1,
    lowerRole,
    upperRole,
    speakerIDRole,
    labelRole,
    startRole,
    textRole,
    editedRole,
    uneditedRole,
    speakerRole
  };

  using QAbstractListModel::QAbstractListModel;

  // The turns of the detail; none leaves the list empty.
  void show(const LocalRecordingDetail* detail);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  // The id of the turn playing at `time` seconds; undefined before the first turn.
  Q_INVOKABLE QVariant activeTurn(double time) const;
  // The row of the turn with that id; -1 when none.
  Q_INVOKABLE int rowOf(qint64 turnID) const;

private:
  // What the detail says about a turn beyond the turn itself, as the rows give it.
  struct Marks {
    bool edited = false;
    QVariant unedited;
    QVariant speaker;
    bool operator==(const Marks&) const = default;
  };
  static std::vector<Marks> marksOf(const LocalRecordingDetail& detail);
  void replaceRows(std::vector<Transcript::Turn> turns, std::vector<Marks> marks);

  // Side by side, one of each per row: the player's position is matched against the turns alone.
  std::vector<Transcript::Turn> turns_;
  std::vector<Marks> marks_;
};

} // namespace velmora

#pragma once

#include "app/window/RecordingsModel.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QQuickItem;

namespace velmora {

struct RecordingRow;

// The recordings pane's table over the model's rows: their sort order, the
// selection of any number of rows, the texts of the cells and the requests
// the selection leads to. Made with the pane, so each showing of the pane
// starts with no selection and newest first.
class RecordingTable : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  // The recordings model; none leaves the table empty.
  Q_PROPERTY(RecordingsModel* model READ model WRITE setModel NOTIFY modelChanged)
  // "recorded" or "duration".
  Q_PROPERTY(QString sortColumn READ sortColumn NOTIFY sortChanged)
  Q_PROPERTY(bool sortAscending READ sortAscending NOTIFY sortChanged)
  // The selected IDs in the model's order.
  Q_PROPERTY(QStringList selection READ selection WRITE setSelection NOTIFY selectionChanged)
  // The selected IDs of recordings waiting in the queue, in the model's order.
  Q_PROPERTY(QStringList queuedSelection READ queuedSelection NOTIFY selectionChanged)
  // The table row the keyboard moves from; -1 when none.
  Q_PROPERTY(int currentRow READ currentRow NOTIFY selectionChanged)
  Q_PROPERTY(bool hasUnidentified READ hasUnidentified NOTIFY unidentifiedChanged)
  Q_PROPERTY(int count READ count NOTIFY rowsChanged)
  // The count, the hours and the cost of transcribing the selected rows
  // again; empty without a model or a selection, which the pane says in
  // words of its own.
  Q_PROPERTY(QString selectionSummary READ selectionSummary NOTIFY selectionSummaryChanged)
  // Whether the rows a view asks for have their speakers read: not while
  // the view is made ahead of its showing, which would read them for no one.
  Q_PROPERTY(bool readsSpeakers READ readsSpeakers WRITE setReadsSpeakers NOTIFY readsSpeakersChanged)

public:
  enum Role {
    IdRole = Qt::UserRole + 1,
    RecordedRole,
    NameRole,
    DurationRole,
    SpeakersRole,
    StateTextRole,
    // "normal", "active", "done" or "danger".
    StateToneRole,
    SelectedRole,
    // The row's texts in the order of the columns, as a screen reader says it.
    SpokenRole,
  };

  explicit RecordingTable(QObject* parent = nullptr);
  ~RecordingTable() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  RecordingsModel* model() const;
  void setModel(RecordingsModel* model);
  QString sortColumn() const;
  bool sortAscending() const { return ascending_; }
  QStringList selection() const;
  QString selectionSummary() const { return selectionSummary_; }
  void setSelection(const QStringList& ids);
  QStringList queuedSelection() const;
  int currentRow() const;
  bool hasUnidentified() const;
  int count() const { return rowCount(); }
  bool readsSpeakers() const { return readsSpeakers_; }
  // Turned on, the rows shown ask for their speakers.
  void setReadsSpeakers(bool reads);

  // A sortable column sorts by it; sorting by it again reverses the order.
  // The other columns do not sort.
  Q_INVOKABLE void sortBy(const QString& column);
  // A click on a row: alone it selects that row, with Ctrl it adds or takes
  // the row away, with Shift it selects the rows from the last one clicked.
  Q_INVOKABLE void click(int row, int modifiers);
  // Up and down arrows and the page keys: the row `delta` rows before or
  // after the current one, alone, held to the first and last rows.
  Q_INVOKABLE void step(int delta);
  // Home and End: that row alone, held to the first and last rows.
  Q_INVOKABLE void moveTo(int row);
  // That row, held to the first and last rows, becomes the one the keys
  // act on; the selection stays as it is.
  Q_INVOKABLE void makeCurrent(int row);
  Q_INVOKABLE void selectAll();
  // The rows of the whole list with speakers still unnamed.
  Q_INVOKABLE void selectUnidentified();
  // The table row of the recording; -1 when it is not in the list.
  Q_INVOKABLE int rowOf(const QString& id) const;
  // What a context menu on the row concerns: the whole selection when the
  // row is selected, else the row alone; nothing outside the rows.
  Q_INVOKABLE QStringList idsConcerned(int row) const;
  // The list view that shows the rows: a screen reader hears of every row
  // through it, not only of those it made.
  Q_INVOKABLE void shownBy(QQuickItem* list);
  // {ids, summary} for the selected rows.
  Q_INVOKABLE QVariantMap retranscribeRequest() const;
  // {ids, fromPlaud}.
  Q_INVOKABLE QVariantMap deleteRequest(const QStringList& ids) const;

Q_SIGNALS:
  void modelChanged();
  void sortChanged();
  void selectionChanged();
  void rowsChanged();
  void unidentifiedChanged();
  void selectionSummaryChanged();
  void readsSpeakersChanged();

private:
  enum class Column { recorded, duration };

  const std::vector<RecordingRow>& modelRows() const;
  // The model's row shown at a table row; null outside the rows.
  const RecordingRow* rowAt(int row) const;
  QString recordedText(const RecordingRow& row) const;
  std::vector<RecordingRow> selectedRows() const;
  std::vector<std::uint64_t> selectedDurations() const;
  // Sorts the model's rows again and tells the view.
  void rebuild();
  void updateSelectionSummary();
  // Drops selected IDs that left the list.
  void keepSelectionInRows();
  void select(std::set<std::string> ids, std::optional<std::string> anchor);
  void selectUnidentifiedRead();
  // The model read the speakers of these rows.
  void rowsUpdated(const QStringList& ids);
  // The rows shown ask for their speakers again.
  void speakersChanged();
  void labelsChanged();
  int rowOf(const std::string& id) const;

  QPointer<RecordingsModel> model_;
  // The model's rows in the table's order, by their place in the model:
  // the table keeps no copy of them.
  std::vector<std::size_t> order_;
  // The table row of each of the model's rows: the inverse of `order_`.
  std::vector<int> shownAt_;
  Column column_ = Column::recorded;
  bool ascending_ = false;
  bool readsSpeakers_ = true;
  std::set<std::string> selection_;
  QString selectionSummary_;
  // The row a Shift click extends from and the arrows move from.
  std::optional<std::string> anchor_;
  std::string timeZone_;
  // The dates of the rows shown lately, as their cells say them: a row's
  // cell and its spoken text ask for the same one, and again once its
  // speakers are read. Emptied when it passes a few pages of rows.
  mutable std::map<Timestamp, QString> recordedTexts_;
};

} // namespace velmora

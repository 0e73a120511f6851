/*
 * Turns the model's rows into a sorted, selectable list for a view without copying them. `order_`
 * maps a table row to a place in the model and `shownAt_` maps back; rebuild() refills both
 * together when the rows or the sort change. The selection and its anchor are kept as recording
 * IDs, so they outlast a new order, and their changes go through select(), which tells the view.
 * Asking data() for speakers can make the model read them, and rowsUpdated() then refreshes those
 * cells.
 */
#include "app/window/RecordingTable.h"

#include "app/services/HostTimeZone.h"
#include "app/values/PanelFormat.h"
#include "app/values/QtValues.h"
#include "app/window/DeleteRequest.h"
#include "app/window/RecordingListAccessible.h"
#include "app/window/RecordingsModel.h"
#include "app/window/RetranscribeRequest.h"
#include "core/status/RecordingStateLabel.h"

#include <algorithm>
#include <iterator>
#include <numeric>

namespace velmora {
namespace {

// Lives as long as the program, so modelRows() can return a reference to it when there is no
// model.
const std::vector<RecordingRow> noRows;

QString toneName(RecordingStateLabel::Tone tone) {
  switch (tone) {
  case RecordingStateLabel::Tone::normal:
    return QStringLiteral("normal");
  case RecordingStateLabel::Tone::active:
    return QStringLiteral("active");
  case RecordingStateLabel::Tone::done:
    return QStringLiteral("done");
  case RecordingStateLabel::Tone::danger:
    return QStringLiteral("danger");
  }
  return {};
}

bool hasUnnamedSpeakers(const RecordingRow& row) { return row.unidentified && *row.unidentified > 0; }

// Whether its speakers, read once the row is shown, may still turn out unnamed.
bool speakersUnknown(const RecordingRow& row, const RecordingsModel& model) {
  return row.speakerSource && !row.voices && !model.speakersAsked(row.id);
}

} // namespace

RecordingTable::RecordingTable(QObject* parent) : QAbstractListModel(parent), timeZone_(hostTimeZone()) {
  // The summary follows the rows' durations as well as the selection.
  for (const auto changed : {&RecordingTable::selectionChanged, &RecordingTable::rowsChanged})
    connect(this, changed, this, &RecordingTable::updateSelectionSummary);
}

RecordingTable::~RecordingTable() = default;

int RecordingTable::rowCount(const QModelIndex& parent) const {
  // A flat list: a valid parent is a row, and rows have no children.
  return parent.isValid() ? 0 : static_cast<int>(order_.size());
}

const RecordingRow* RecordingTable::rowAt(int row) const {
  if (row < 0 || row >= rowCount()) return nullptr;
  // Only rebuild() refills `order_`, so for a moment it can name places that the model's new,
  // shorter list no longer has.
  const auto at = order_[static_cast<std::size_t>(row)];
  // A model that went leaves no rows behind.
  return at < modelRows().size() ? &modelRows()[at] : nullptr;
}

QVariant RecordingTable::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const auto* shown = rowAt(index.row());
  if (!shown) return {};
  const auto& row = *shown;
  // Built only for the two state roles, as the other cells need no label. The time is that of the
  // last load, so the labels match the rows; before a first load has finished it is the current
  // time.
  const auto label = [&] {
    const auto now = model_->recordingsLoadedAt().value_or(WallClock::system().now());
    return RecordingStateLabel(row, model_->session().progress(), now, timeZone_);
  };
  switch (role) {
  case IdRole:
    return qtText(row.id);
  case RecordedRole:
    return recordedText(row);
  case NameRole:
    return qtText(row.title.value_or(""));
  case DurationRole:
    return PanelFormat::duration(row.durationMs);
  case SpeakersRole:
    // Only notes the wish: the model reads later, in one batch, and the new text is announced by
    // dataChanged. Until then the cell shows what the row holds.
    if (readsSpeakers_) model_->wantSpeakers(row.id);
    return qtText(row.speakersText());
  case StateTextRole:
    return qtText(label().text);
  case StateToneRole:
    return toneName(label().tone);
  case SelectedRole:
    return selection_.contains(row.id);
  // Asks data() again for each column, so speakers are requested from here too. Empty texts are
  // left out, so no stray comma is spoken.
  case SpokenRole: {
    QStringList texts;
    for (const int column : {RecordedRole, NameRole, DurationRole, SpeakersRole, StateTextRole})
      if (auto text = data(index, column).toString(); !text.isEmpty()) texts.append(std::move(text));
    return texts.join(QStringLiteral(", "));
  }
  default:
    return {};
  }
}

QString RecordingTable::recordedText(const RecordingRow& row) const {
  constexpr std::size_t kept = 256;
  if (const auto known = recordedTexts_.find(row.startAt); known != recordedTexts_.end())
    return known->second;
  // Emptied whole rather than by age: the 257th distinct start time clears the 256 texts and is
  // then the only one kept.
  if (recordedTexts_.size() >= kept) recordedTexts_.clear();
  return recordedTexts_.emplace(row.startAt, PanelFormat::recorded(row.startAt, {"", timeZone_}))
      .first->second;
}

QHash<int, QByteArray> RecordingTable::roleNames() const {
  return {{IdRole, "id"},
          {RecordedRole, "recorded"},
          {NameRole, "name"},
          {DurationRole, "duration"},
          {SpeakersRole, "speakers"},
          {StateTextRole, "stateText"},
          {StateToneRole, "stateTone"},
          {SelectedRole, "selected"},
          {SpokenRole, "spoken"}};
}

void RecordingTable::shownBy(QQuickItem* list) { RecordingListAccessible::attach(list, this); }

RecordingsModel* RecordingTable::model() const { return model_; }

void RecordingTable::setModel(RecordingsModel* model) {
  if (model == model_) return;
  if (model_) disconnect(model_, nullptr, this, nullptr);
  model_ = model;
  if (model_) {
    connect(model_, &RecordingsModel::recordingsChanged, this, [this] {
      // First the new order, then the selection: keepSelectionInRows() looks up the anchor in
      // `shownAt_`, which rebuild() fills.
      rebuild();
      keepSelectionInRows();
    });
    connect(model_, &RecordingsModel::recordingsUpdated, this, &RecordingTable::rowsUpdated);
    // Comes after each load taken, even one that left the rows as they were, and the model has
    // then forgotten which rows had asked.
    connect(model_, &RecordingsModel::recordingsLoaded, this, &RecordingTable::speakersChanged);
    connect(&model_->session(), &CoreSession::progressChanged, this, &RecordingTable::labelsChanged);
    connect(model_, &RecordingsModel::recordingsLoadedAtChanged, this, &RecordingTable::labelsChanged);
    connect(model_, &RecordingsModel::retranscribeCostChanged, this, &RecordingTable::updateSelectionSummary);
  }
  rebuild();
  Q_EMIT modelChanged();
}

void RecordingTable::setReadsSpeakers(bool reads) {
  if (reads == readsSpeakers_) return;
  readsSpeakers_ = reads;
  Q_EMIT readsSpeakersChanged();
  // Cells drawn while this was off never asked, so the view is made to read them again.
  if (readsSpeakers_) speakersChanged();
}

void RecordingTable::updateSelectionSummary() {
  auto summary =
      model_ && !selection_.empty() ? qtText(model_->retranscribeSummary(selectedDurations())) : QString();
  if (summary == selectionSummary_) return;
  selectionSummary_ = std::move(summary);
  Q_EMIT selectionSummaryChanged();
}

QString RecordingTable::sortColumn() const {
  return column_ == Column::recorded ? QStringLiteral("recorded") : QStringLiteral("duration");
}

QStringList RecordingTable::selection() const {
  QStringList ids;
  // Walking the rows rather than the set gives the model's order and leaves out selected IDs that
  // are not in the list, which setSelection() does not check.
  for (const auto& row : modelRows())
    if (selection_.contains(row.id)) ids.append(qtText(row.id));
  return ids;
}

void RecordingTable::setSelection(const QStringList& ids) {
  const auto chosen = stdTexts(ids);
  // The last ID given becomes the anchor; the set itself does not keep the order.
  select({chosen.begin(), chosen.end()}, chosen.empty() ? std::nullopt : std::optional(chosen.back()));
}

QStringList RecordingTable::queuedSelection() const {
  QStringList ids;
  for (const auto& row : selectedRows())
    if (row.state == RecordingRow::State::queued) ids.append(qtText(row.id));
  return ids;
}

int RecordingTable::currentRow() const { return anchor_ ? rowOf(*anchor_) : -1; }

bool RecordingTable::hasUnidentified() const { return model_ && model_->hasUnidentified(); }

void RecordingTable::sortBy(const QString& column) {
  std::optional<Column> chosen;
  if (column == QLatin1String("recorded")) chosen = Column::recorded;
  if (column == QLatin1String("duration")) chosen = Column::duration;
  if (!chosen) return;
  // The table starts with "recorded", descending. Choosing "duration" sorts ascending, "duration"
  // again descending, and "recorded" after that ascending.
  ascending_ = *chosen == column_ ? !ascending_ : true;
  column_ = *chosen;
  Q_EMIT sortChanged();
  rebuild();
  Q_EMIT selectionChanged(); // the current row moved
}

void RecordingTable::click(int row, int modifiers) {
  const auto* clicked = rowAt(row);
  if (!clicked) return;
  const auto& id = clicked->id;
  // Shift wins over Ctrl, and its range replaces the selection while the anchor stays: with the
  // anchor at 5, Shift on 2 selects 2 to 5, then Shift on 7 selects 5 to 7. Without an anchor in
  // the list the click is handled by the cases below.
  if (modifiers & Qt::ShiftModifier && anchor_ && rowOf(*anchor_) >= 0) {
    const int from = std::min(rowOf(*anchor_), row);
    const int to = std::max(rowOf(*anchor_), row);
    std::set<std::string> range;
    for (int index = from; index <= to; ++index) range.insert(rowAt(index)->id);
    return select(std::move(range), anchor_);
  }
  if (modifiers & Qt::ControlModifier) {
    // The row becomes the anchor even when this takes it out of the selection.
    auto toggled = selection_;
    if (!toggled.erase(id)) toggled.insert(id);
    return select(std::move(toggled), id);
  }
  select({id}, id);
}

void RecordingTable::step(int delta) {
  const int current = currentRow();
  // With no current row, a step down starts at the first row and a step up at the last. In a table
  // of 10, a step of 5 from row 8 gives 13, which moveTo() holds to 9.
  moveTo(current < 0 ? (delta > 0 ? 0 : rowCount() - 1) : current + delta);
}

void RecordingTable::moveTo(int row) {
  if (order_.empty()) return;
  click(std::clamp(row, 0, rowCount() - 1), Qt::NoModifier);
}

void RecordingTable::makeCurrent(int row) {
  if (order_.empty()) return;
  select(selection_, rowAt(std::clamp(row, 0, rowCount() - 1))->id);
}

void RecordingTable::selectAll() {
  std::set<std::string> all;
  for (const auto& row : modelRows()) all.insert(row.id);
  select(std::move(all), anchor_);
}

void RecordingTable::selectUnidentified() {
  if (!model_) return;
  const bool unknown = std::any_of(modelRows().begin(), modelRows().end(),
                                   [this](const RecordingRow& row) { return speakersUnknown(row, *model_); });
  if (!unknown) return selectUnidentifiedRead();
  // The rows not shown yet have their speakers read first.
  model_->readAllSpeakers([table = QPointer(this)] {
    // The read ends later, when the pane and its table may be gone.
    if (table) table->selectUnidentifiedRead();
  });
}

void RecordingTable::selectUnidentifiedRead() {
  std::set<std::string> chosen;
  for (const auto& row : modelRows())
    if (hasUnnamedSpeakers(row)) chosen.insert(row.id);
  // No anchor is left, so the next arrow key starts from an end of the list.
  select(std::move(chosen), std::nullopt);
}

QStringList RecordingTable::idsConcerned(int row) const {
  const auto* concerned = rowAt(row);
  if (!concerned) return {};
  const auto& id = concerned->id;
  return selection_.contains(id) ? selection() : QStringList{qtText(id)};
}

QVariantMap RecordingTable::retranscribeRequest() const {
  if (!model_) return {};
  return RetranscribeRequest::of(selectedRows(), *model_).toVariant();
}

QVariantMap RecordingTable::deleteRequest(const QStringList& ids) const {
  return DeleteRequest::of(stdTexts(ids), modelRows()).toVariant();
}

const std::vector<RecordingRow>& RecordingTable::modelRows() const {
  return model_ ? model_->rows() : noRows;
}

std::vector<RecordingRow> RecordingTable::selectedRows() const {
  std::vector<RecordingRow> chosen;
  std::copy_if(modelRows().begin(), modelRows().end(), std::back_inserter(chosen),
               [this](const RecordingRow& row) { return selection_.contains(row.id); });
  return chosen;
}

// Read off the rows by the IDs kept: the summary follows every change of
// the rows, and a list of thousands is not turned into texts for it.
std::vector<std::uint64_t> RecordingTable::selectedDurations() const {
  std::vector<std::uint64_t> durations;
  for (const auto& row : modelRows())
    if (selection_.contains(row.id)) durations.push_back(row.durationMs);
  return durations;
}

void RecordingTable::rebuild() {
  beginResetModel();
  const auto& rows = modelRows();
  order_.resize(rows.size());
  std::iota(order_.begin(), order_.end(), std::size_t{0});
  // Strict on purpose. Descending swaps the arguments instead of negating the result, since a
  // negated one would put equal rows before each other, which std::stable_sort does not allow.
  const auto less = [&](std::size_t a, std::size_t b) {
    return column_ == Column::recorded ? rows[a].startAt < rows[b].startAt
                                       : rows[a].durationMs < rows[b].durationMs;
  };
  // Rows that sort alike keep the model's order, in either direction.
  std::stable_sort(order_.begin(), order_.end(),
                   [&](std::size_t a, std::size_t b) { return ascending_ ? less(a, b) : less(b, a); });
  shownAt_.assign(order_.size(), -1);
  // With {2, 0, 1} in `order_` this gives {1, 2, 0}: the model's row 0 is shown at table row 1.
  for (std::size_t row = 0; row < order_.size(); ++row) shownAt_[order_[row]] = static_cast<int>(row);
  endResetModel();
  Q_EMIT rowsChanged();
  Q_EMIT unidentifiedChanged();
}

void RecordingTable::keepSelectionInRows() {
  std::set<std::string> kept;
  for (const auto& row : modelRows())
    if (selection_.contains(row.id)) kept.insert(row.id);
  auto anchor = anchor_ && rowOf(*anchor_) >= 0 ? anchor_ : std::nullopt;
  select(std::move(kept), std::move(anchor));
}

void RecordingTable::select(std::set<std::string> ids, std::optional<std::string> anchor) {
  // An anchor that moves alone still counts as a change, since currentRow is told by
  // selectionChanged.
  if (ids == selection_ && anchor == anchor_) return;
  selection_ = std::move(ids);
  anchor_ = std::move(anchor);
  if (!order_.empty()) Q_EMIT dataChanged(index(0), index(rowCount() - 1), {SelectedRole});
  Q_EMIT selectionChanged();
}

// The model updated these rows in place: their speakers, which change
// neither the rows nor their durations. The view hears of each run of
// neighbouring rows at once.
void RecordingTable::rowsUpdated(const QStringList& ids) {
  std::vector<int> rows;
  for (const auto& id : ids)
    if (const int at = rowOf(id); at >= 0) rows.push_back(at);
  // Sorted so that neighbours meet: rows 4, 2, 3 and 9 become the runs 2 to 4 and 9, two signals
  // instead of four.
  std::sort(rows.begin(), rows.end());
  for (auto first = rows.begin(); first != rows.end();) {
    auto last = first;
    while (std::next(last) != rows.end() && *std::next(last) <= *last + 1) ++last;
    Q_EMIT dataChanged(index(*first), index(*last), {SpeakersRole, SpokenRole});
    first = std::next(last);
  }
  Q_EMIT unidentifiedChanged();
}

// No new text is at hand yet: the signal makes the view call data(), which asks the model for the
// speakers of the rows the view shows.
void RecordingTable::speakersChanged() {
  if (!order_.empty()) Q_EMIT dataChanged(index(0), index(rowCount() - 1), {SpeakersRole, SpokenRole});
}

void RecordingTable::labelsChanged() {
  if (!order_.empty())
    Q_EMIT dataChanged(index(0), index(rowCount() - 1), {StateTextRole, StateToneRole, SpokenRole});
}

int RecordingTable::rowOf(const QString& id) const { return rowOf(id.toStdString()); }

int RecordingTable::rowOf(const std::string& id) const {
  const auto at = model_ ? model_->positionOf(id) : std::nullopt;
  // The model may already hold more rows than the last rebuild() saw; a place beyond those has no
  // table row yet.
  return at && *at < shownAt_.size() ? shownAt_[*at] : -1;
}

} // namespace velmora

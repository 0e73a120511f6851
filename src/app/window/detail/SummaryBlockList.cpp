/*
 * Serves the blocks of the source's open detail as list rows and builds a row's HTML only when
 * data() is asked for it. The source's detailChanged leads to readSource(), which passes the
 * summary, or an empty list without one, to setBlocks(), and that resets the model if the blocks
 * differ. A style change keeps the rows and only announces that their HTML is stale.
 */
#include "app/window/detail/SummaryBlockList.h"

#include "app/values/QtValues.h"
#include "app/window/detail/RecordingDetailModel.h"
#include "app/window/detail/SummaryText.h"

#include <QVariantList>

namespace velmora {
namespace {

// A block as SummaryText takes it: {kind, level, number, text}.
QVariantMap blockValue(const SummaryBlock& b) {
  if (const auto* heading = std::get_if<SummaryBlock::Heading>(&b.value))
    return {{"kind", "heading"}, {"level", heading->level}, {"text", qtText(heading->text)}};
  if (const auto* paragraph = std::get_if<SummaryBlock::Paragraph>(&b.value))
    return {{"kind", "paragraph"}, {"text", qtText(paragraph->text)}};
  // Throws for a block that is none of the three kinds, so a new kind needs its own branch above.
  const auto& item = std::get<SummaryBlock::Item>(b.value);
  const auto* number = std::get_if<SummaryBlock::Number>(&item.marker);
  // A number for a numbered item; null for a bullet.
  return {{"kind", "item"},
          {"level", item.level},
          {"number", number ? QVariant(number->value) : QVariant()},
          {"text", qtText(item.text)}};
}

} // namespace

RecordingDetailModel* SummaryBlockList::source() const { return source_; }

void SummaryBlockList::setSource(RecordingDetailModel* source) {
  if (source == source_) return;
  if (source_) disconnect(source_, nullptr, this, nullptr);
  source_ = source;
  if (source_) connect(source_, &RecordingDetailModel::detailChanged, this, &SummaryBlockList::readSource);
  // Read before sourceChanged is emitted, so its handlers already find the new source's rows.
  readSource();
  Q_EMIT sourceChanged();
}

void SummaryBlockList::readSource() {
  const auto* detail = source_ && source_->detail() ? &*source_->detail() : nullptr;
  setBlocks(detail && detail->summary ? *detail->summary : std::vector<SummaryBlock>{});
}

void SummaryBlockList::setBlocks(std::vector<SummaryBlock> blocks) {
  // A detail read again with the same summary causes no reset, so the view keeps its rows.
  if (blocks == blocks_) return;
  beginResetModel();
  blocks_ = std::move(blocks);
  endResetModel();
}

void SummaryBlockList::setStyle(const QVariantMap& style) {
  if (style == style_) return;
  style_ = style;
  // With no blocks the last index would be row -1, which is invalid. Heading levels don't depend
  // on the style, so only htmlRole is named.
  if (!blocks_.empty()) Q_EMIT dataChanged(index(0), index(rowCount() - 1), {htmlRole});
  Q_EMIT styleChanged();
}

int SummaryBlockList::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(blocks_.size());
}

QVariant SummaryBlockList::data(const QModelIndex& index, int role) const {
  if ((role != htmlRole && role != headingRole) ||
      !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
    return {};
  const auto row = static_cast<std::size_t>(index.row());
  if (role == headingRole) {
    const auto* heading = std::get_if<SummaryBlock::Heading>(&blocks_[row].value);
    return heading ? heading->level : 0;
  }
  // The block before decides the gap above this one.
  QVariantList blocks;
  if (row > 0) blocks.append(blockValue(blocks_[row - 1]));
  blocks.append(blockValue(blocks_[row]));
  // Row 0 passes one block and index 0, so it gets no gap; row 5 passes blocks 4 and 5 and index
  // 1.
  return SummaryText::blockHtml(blocks, static_cast<int>(blocks.size()) - 1, style_);
}

QHash<int, QByteArray> SummaryBlockList::roleNames() const {
  return {{htmlRole, "html"}, {headingRole, "heading"}};
}

} // namespace velmora

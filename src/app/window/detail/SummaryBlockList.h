#pragma once

#include "app/window/detail/RecordingDetailModel.h"
#include "core/status/SummaryBlocks.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace velmora {

// The open recording's summary as rows of a list view, one row per block,
// each row's styled text made only when the view asks for it: a summary of
// many megabytes reaches the view without a copy of every block,
// and only the blocks in sight are laid out. The rows' texts in order read
// as the whole summary.
class SummaryBlockList : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  // The model whose open detail gives the blocks.
  Q_PROPERTY(velmora::RecordingDetailModel* source READ source WRITE setSource NOTIFY sourceChanged)
  // As SummaryText::blockHtml takes it. A map: the view writes it as an
  // object literal, and Qt 6.4 makes no value type from one.
  Q_PROPERTY(QVariantMap style READ style WRITE setStyle NOTIFY styleChanged)

public:
  // headingRole: the block's heading level, 0 for a block that is no heading.
  enum Role { htmlRole = Qt::UserRole + 1, headingRole };

  using QAbstractListModel::QAbstractListModel;

  RecordingDetailModel* source() const;
  void setSource(RecordingDetailModel* source);
  void setBlocks(std::vector<SummaryBlock> blocks);
  const QVariantMap& style() const { return style_; }
  void setStyle(const QVariantMap& style);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
  void sourceChanged();
  void styleChanged();

private:
  void readSource();

  QPointer<RecordingDetailModel> source_;
  std::vector<SummaryBlock> blocks_;
  QVariantMap style_;
};

} // namespace velmora

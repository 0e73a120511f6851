#pragma once

#include "app/model/RowListModel.h"
#include "core/status/Warning.h"

namespace velmora {

// The status warnings for the views, with the roles `kind`, `text`,
// `action`, `needsAttention` and `provider`; kinds, actions and providers
// by their case names, the provider empty when there is none.
class WarningListModel final : public RowListModel<Warning> {
public:
  enum Role { KindRole = Qt::UserRole + 1, TextRole, ActionRole, NeedsAttentionRole, ProviderRole };

  using RowListModel::RowListModel;

  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

private:
  std::string key(const Warning& warning) const override;
};

// The case names of the warnings' kinds and actions.
std::string_view caseName(WarningKind kind);
std::string_view caseName(WarningAction action);

} // namespace velmora

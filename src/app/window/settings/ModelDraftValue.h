#pragma once

#include "core/settings/SettingsDraft.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velmora {

// One model choice of the settings draft as the views read it: the
// provider's case name (empty for none) and the model text as typed.
struct ModelDraftValue {
  Q_GADGET
  QML_VALUE_TYPE(modelDraft)
  Q_PROPERTY(QString provider MEMBER provider)
  Q_PROPERTY(QString model MEMBER model)

public:
  QString provider;
  QString model;

  static ModelDraftValue of(const SettingsDraft::ModelDraft& draft);
  // A provider text that names none gives no provider.
  SettingsDraft::ModelDraft draft() const;

  bool operator==(const ModelDraftValue&) const = default;
};

} // namespace velmora

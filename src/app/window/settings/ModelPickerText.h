#pragma once

#include "app/window/settings/ModelEntry.h"
#include "core/settings/ModelInfo.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <string>
#include <vector>

namespace velmora {

// The texts and the search of the model picker, over the models as the model
// lists give them to the views.
class ModelPickerText : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

public:
  using QObject::QObject;

  // The name with the id in parentheses when the model has a name of its own, else the id.
  static std::string label(const ModelInfo& model);
  // What the picker's button shows for the model text.
  static std::string selectedLabel(const std::string& selection, const std::vector<ModelInfo>& models);
  // The models the query finds, in list order; a blank query finds them all.
  static std::vector<ModelInfo> matches(const std::vector<ModelInfo>& models, const std::string& query);

  // The lists come as variants, each a ModelEntry: Qt 6.4's QML compiler
  // takes a list of value types for a single one when it is an argument.
  // The matches are {id, name} maps, rows of the search list.
  Q_INVOKABLE static QString label(const velmora::ModelEntry& model);
  Q_INVOKABLE static QString selectedLabel(const QString& selection, const QVariantList& models);
  Q_INVOKABLE static QVariantList matches(const QVariantList& models, const QString& query);
  // Whether a model of the list has the text as its id.
  Q_INVOKABLE static bool holds(const QVariantList& models, const QString& selection);
};

} // namespace velmora

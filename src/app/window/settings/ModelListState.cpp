#include "app/window/settings/ModelListState.h"

#include "app/values/QtValues.h"

#include <QVariantList>

namespace velmora {
namespace {

QVariant optionalText(const std::optional<std::string>& text) {
  return text ? QString::fromStdString(*text) : QString();
}

// Absent limits are null, so that a view can tell them from 0.
QVariant optionalNumber(const std::optional<std::int64_t>& number) {
  return number ? QVariant(qint64(*number)) : QVariant();
}

} // namespace

std::string_view caseName(ModelListState::Kind kind) {
  switch (kind) {
  case ModelListState::Kind::idle:
    return "idle";
  case ModelListState::Kind::loading:
    return "loading";
  case ModelListState::Kind::loaded:
    return "loaded";
  case ModelListState::Kind::failed:
    return "failed";
  }
  return "idle";
}

QVariantMap ModelListState::toVariant() const {
  QVariantList list;
  for (const auto& model : models)
    list.append(QVariantMap{{"id", QString::fromStdString(model.id)},
                            {"name", optionalText(model.name)},
                            {"maxOutputTokens", optionalNumber(model.maxOutputTokens)},
                            {"maxInputTokens", optionalNumber(model.maxInputTokens)}});
  return {{"state", qtText(caseName(kind))}, {"models", list}, {"failure", QString::fromStdString(failure)}};
}

} // namespace velmora

/*
 * Builds the model picker's texts and filters its list. The overloads taking Qt types convert
 * their arguments, call the standard library ones, where the rules sit, and convert the result
 * back; holds alone reads the variants directly.
 */
#include "app/window/settings/ModelPickerText.h"

#include "core/models/ModelCatalog.h"

#include <algorithm>

namespace velmora {
namespace {

// A name that only repeats the ID does not count, so label gives "m1" rather than "m1 (m1)".
bool hasOwnName(const ModelInfo& model) {
  return model.name && !model.name->empty() && *model.name != model.id;
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\n\r\f\v");
  if (first == std::string::npos) return {};
  // The second search cannot fail once the first has found a character. For " ab " the positions
  // are 1 and 2, so 2 characters are taken.
  return text.substr(first, text.find_last_not_of(" \t\n\r\f\v") - first + 1);
}

std::vector<ModelInfo> modelsOf(const QVariantList& list) {
  std::vector<ModelInfo> models;
  models.reserve(std::size_t(list.size()));
  // A variant that neither holds a ModelEntry nor converts to one gives a default entry with an
  // empty ID, not an error.
  for (const auto& entry : list) models.push_back(entry.value<ModelEntry>().info());
  return models;
}

} // namespace

std::string ModelPickerText::label(const ModelInfo& model) {
  return hasOwnName(model) ? *model.name + " (" + model.id + ")" : model.id;
}

std::string ModelPickerText::selectedLabel(const std::string& selection,
                                           const std::vector<ModelInfo>& models) {
  if (selection.empty()) return "Choose a model";
  const auto found = std::find_if(models.begin(), models.end(),
                                  [&](const ModelInfo& model) { return model.id == selection; });
  // A selection the list lacks is still shown, as "m9 (not in the list)", so the stored choice
  // stays visible.
  if (found == models.end()) return selection + " (not in the list)";
  return found->name && !found->name->empty() ? *found->name : found->id;
}

std::vector<ModelInfo> ModelPickerText::matches(const std::vector<ModelInfo>& models,
                                                const std::string& query) {
  // The trimmed text only decides whether the query is blank; the search below gets the query as
  // typed.
  if (trimmed(query).empty()) return models;
  std::vector<ModelInfo> found;
  std::copy_if(models.begin(), models.end(), std::back_inserter(found),
               [&](const ModelInfo& model) { return ModelCatalog::matches(model, query); });
  return found;
}

QString ModelPickerText::label(const ModelEntry& model) {
  return QString::fromStdString(label(model.info()));
}

QString ModelPickerText::selectedLabel(const QString& selection, const QVariantList& models) {
  return QString::fromStdString(selectedLabel(selection.toStdString(), modelsOf(models)));
}

QVariantList ModelPickerText::matches(const QVariantList& models, const QString& query) {
  QVariantList found;
  for (const auto& model : matches(modelsOf(models), query.toStdString()))
    found.append(QVariantMap{{"id", QString::fromStdString(model.id)},
                             {"name", QString::fromStdString(model.name.value_or(""))}});
  return found;
}

bool ModelPickerText::holds(const QVariantList& models, const QString& selection) {
  return std::any_of(models.begin(), models.end(),
                     [&](const QVariant& model) { return model.value<ModelEntry>().id == selection; });
}

} // namespace velmora

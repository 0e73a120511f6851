#pragma once

#include "core/settings/ModelInfo.h"

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// Where one model list stands: nothing loaded, a load in flight, the
// provider's models in the order they came, or the text a failed load shows.
struct ModelListState {
  enum class Kind { idle, loading, loaded, failed };

  Kind kind = Kind::idle;
  // loaded.
  std::vector<ModelInfo> models = {};
  // failed.
  std::string failure = {};

  static ModelListState loading() { return {Kind::loading}; }
  static ModelListState loaded(std::vector<ModelInfo> models) { return {Kind::loaded, std::move(models)}; }
  static ModelListState failed(std::string text) { return {Kind::failed, {}, std::move(text)}; }

  bool operator==(const ModelListState&) const = default;
};

std::string_view caseName(ModelListState::Kind kind);

} // namespace velmora

/*
 * Maps the state of a model list to the text that ModelListValue gives the views.
 */
#include "app/window/settings/ModelListState.h"

namespace velmora {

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
  // Reached only by a value outside the enum.
  return "idle";
}

} // namespace velmora

/*
 * Turns a core menu summary into fixed values for QML. The constructor takes them over once, so a
 * new summary needs a new view, which PanelModel makes.
 */
#include "app/menu/MenuSummaryView.h"

#include "app/model/ViewSlot.h"
#include "app/values/QtValues.h"

#include <string_view>

namespace velmora {

namespace {

std::string_view stateName(MenuSummary::State state) {
  switch (state) {
  case MenuSummary::State::reading:
    return "reading";
  case MenuSummary::State::busy:
    return "busy";
  case MenuSummary::State::attention:
    return "attention";
  case MenuSummary::State::noSync:
    return "noSync";
  case MenuSummary::State::upToDate:
    return "upToDate";
  }
  // Reached only by a value outside the enumeration; without a default case the compiler can warn
  // of a state left out.
  return {};
}

} // namespace

MenuSummaryView::MenuSummaryView(const MenuSummary& summary, QObject* parent)
    : QObject(parent), state_(qtText(stateName(summary.state))), headline_(qtText(summary.headline)),
      detail_(qtOptionalText(summary.detail)), progress_(viewOf<ProgressView>(summary.progress, this)) {}

} // namespace velmora

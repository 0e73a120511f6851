/*
 * Looks the view's file up in the table of pane facts.
 */
#include "app/window/MainPane.h"

namespace velmora {

std::string_view viewFile(MainPane pane) { return facts(pane).view; }

} // namespace velmora

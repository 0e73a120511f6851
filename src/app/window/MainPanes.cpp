/*
 * Builds one map of plain strings per pane, in the order of allMainPanes, so that QML can fill its
 * list without handling enum values.
 */
#include "app/window/MainPanes.h"

#include "app/window/MainPane.h"
#include "app/values/QtValues.h"

#include <QVariantMap>

namespace velmora {

QVariantList MainPanes::all() {
  QVariantList panes;
  for (const auto pane : allMainPanes)
    panes.append(QVariantMap{{QStringLiteral("pane"), qtText(rawValue(pane))},
                             {QStringLiteral("title"), qtText(title(pane))},
                             {QStringLiteral("icon"), qtText(LineIcons::name(icon(pane)))}});
  return panes;
}

} // namespace velmora

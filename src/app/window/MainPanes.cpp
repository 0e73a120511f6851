#include "app/window/MainPanes.h"

#include "app/model/MainPane.h"
#include "app/model/QtValues.h"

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

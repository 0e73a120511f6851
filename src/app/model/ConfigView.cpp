/*
 * Copies the configuration's values once, at construction, with the archive path as a file URL, so
 * a changed configuration needs a new object.
 */
#include "app/model/ConfigView.h"

#include "app/values/QtValues.h"

namespace velmora {

ConfigView::ConfigView(const Config& config, QObject* parent)
    : QObject(parent), dataDir_(qtText(config.settings.dataDir)),
      archiveFolder_(QUrl::fromLocalFile(QString::fromStdString(config.paths.archive.string()))),
      intervalMinutes_(static_cast<int>(config.settings.intervalMinutes)),
      engine_(qtText(rawValue(config.settings.transcription.engine))),
      transcriptionModel_(qtText(config.settings.transcription.model)) {}

} // namespace velmora

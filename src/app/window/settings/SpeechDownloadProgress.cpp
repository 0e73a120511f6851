/*
 * Keeps the last download shown and signals only when a new one differs.
 */
#include "app/window/settings/SpeechDownloadProgress.h"

#include "app/model/ObservedField.h"

namespace velmora {

void SpeechDownloadProgress::show(const SpeechModelDownload& download) {
  if (assignChanged(download_, download)) Q_EMIT changed();
}

} // namespace velmora

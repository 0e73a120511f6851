/*
 * Copies the speech model's status into Qt values, including the answers of its canDownload() and
 * text().
 */
#include "app/model/SpeechModelView.h"

#include "app/values/QtValues.h"

namespace velmora {

SpeechModelView::SpeechModelView(const SpeechModelStatus& status, QObject* parent)
    : QObject(parent), modelID_(qtText(status.modelID)), canDownload_(status.canDownload()),
      text_(qtText(status.text())) {}

} // namespace velmora

/*
 * Holds a copy of the last status shown and gives it to QML as plain values; one signal covers the
 * four properties.
 */
#include "app/window/settings/SpeechModelFilesStatus.h"

#include "app/model/ObservedField.h"
#include "app/values/QtValues.h"

namespace velmora {
namespace {

std::string_view stateName(SpeechModelFiles::State::Kind kind) {
  // Without a default the compiler can warn about an unhandled kind; a value outside the cases
  // gives an empty name.
  switch (kind) {
  case SpeechModelFiles::State::Kind::incomplete:
    return "incomplete";
  case SpeechModelFiles::State::Kind::notDownloaded:
    return "notDownloaded";
  case SpeechModelFiles::State::Kind::ready:
    return "ready";
  }
  return {};
}

} // namespace

void SpeechModelFilesStatus::show(const SpeechModelStatus& status) {
  if (assignChanged(status_, status)) Q_EMIT changed();
}

QString SpeechModelFilesStatus::modelID() const { return qtText(status_.modelID); }
QString SpeechModelFilesStatus::state() const { return qtText(stateName(status_.state.kind)); }

} // namespace velmora

/*
 * Turns a core state label into the strings QML reads, with the tone as a name that must match
 * what the views compare against.
 */
#include "app/window/detail/RecordingStateLabelValue.h"

#include "app/values/QtValues.h"

namespace velmora {
namespace {

QString toneName(RecordingStateLabel::Tone tone) {
  switch (tone) {
  case RecordingStateLabel::Tone::active:
    return "active";
  case RecordingStateLabel::Tone::done:
    return "done";
  case RecordingStateLabel::Tone::danger:
    return "danger";
  case RecordingStateLabel::Tone::normal:
    // Breaks to the shared return, which also names a value outside the enum.
    break;
  }
  return "normal";
}

} // namespace

RecordingStateLabelValue RecordingStateLabelValue::of(const RecordingStateLabel& label) {
  return {qtText(label.text), toneName(label.tone)};
}

} // namespace velmora

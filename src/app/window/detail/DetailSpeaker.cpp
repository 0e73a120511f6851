/*
 * Copies one speaker from the core into the value type the views read, converting texts, scope and
 * sample path.
 */
#include "app/window/detail/DetailSpeaker.h"

#include "app/values/QtValues.h"

namespace velmora {

DetailSpeaker DetailSpeaker::of(const LocalRecordingDetail::Speaker& s) {
  return {qtText(s.id),           qtText(s.label),
          qtOptionalText(s.name), s.scope == LocalRecordingDetail::Scope::library ? "library" : "recording",
          qtFileUrl(s.sample),    qint64(s.turns)};
}

} // namespace velmora

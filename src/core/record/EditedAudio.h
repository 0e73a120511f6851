#pragma once

#include "core/archive/LocalRecording.h"
#include "core/archive/Manifest.h"
#include "core/foundation/Timestamp.h"

namespace velmora {

// Audio the user put in place of a recording's own, as an audio editor's
// save does: taken into the recording's manifest, it is the recording's
// version from then on, sent to the storage as any edit made here.
class EditedAudio {
public:
  // Binds the recording's audio file as it is now (its size and hash) in
  // the manifest, which it writes and returns. The file must hold sound in
  // the format its name tells, one the archive keeps (Ogg Opus, MP3). Fails
  // with ArchiveError when it does not, when the file cannot be read or the
  // manifest cannot be written; the manifest is then as it was.
  static Manifest take(const LocalRecording& recording, Timestamp now);
};

} // namespace velmora

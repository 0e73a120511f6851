#pragma once

#include "core/foundation/FileContentsReader.h"

// The chunk layout of RIFF files (WAV and the like, also in their 64-bit
// forms RF64 and BW64), checked before FFmpeg reads them: its readers
// allocate what a chunk announces before they find that the file does not
// hold it.
namespace velmora::RiffLayout {

// False when the file is a RIFF file with a chunk, or a chunk of a list,
// that runs past the end of what holds it; the sound data alone may be cut
// short, as a recording that ended abruptly is. True for every other file,
// also for one that cannot be read (the reader that opens it tells why).
bool holdsWhatItAnnounces(FileContentsReader& file);

} // namespace velmora::RiffLayout

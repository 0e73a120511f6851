#pragma once

#include "core/audio/AudioFileInfo.h"

#include <filesystem>
#include <optional>

namespace velmora {

// Reads what an audio file says about itself without decoding it.
class AudioProbe {
public:
  virtual ~AudioProbe() = default;
  // None when the file cannot be opened as audio; a field the file does not
  // tell is absent. Never fails.
  virtual std::optional<AudioFileInfo> probe(const std::filesystem::path& file) = 0;
};

} // namespace velmora

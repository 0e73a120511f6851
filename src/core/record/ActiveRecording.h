#pragma once

#include "core/foundation/Timestamp.h"

#include <filesystem>
#include <string>

namespace velmora {

// A recording being made on this machine: its folder in the archive holds
// the manifest and the part files the recorder writes.
struct ActiveRecording {
  std::string id;
  std::filesystem::path dir;
  Timestamp startAt;

  // The audio as the recorder writes it.
  std::filesystem::path audioPart() const { return dir / "audio.ogg.part"; }
  // The video of a screen or window recording as the movie writer writes it.
  std::filesystem::path videoPart() const { return dir / "video.mov.part"; }

  bool operator==(const ActiveRecording&) const = default;
};

} // namespace velmora

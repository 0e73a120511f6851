/*
 * Lists the file names a manifest holds and picks out its audio file, reading the record alone and
 * never the disk.
 */
#include "core/archive/ManifestFiles.h"

#include "core/archive/ArchiveLayout.h"
#include "core/archive/Manifest.h"

namespace velmora::ManifestFiles {

std::vector<std::string> names(const Manifest& manifest) {
  std::vector<std::string> names;
  if (const auto& transcript = manifest.transcript) {
    names.push_back(transcript->file);
    names.push_back(transcript->rawFile);
    // Added for every transcript, since the name is a constant and not a field; a transcript with
    // two speaker samples thus gives five names.
    names.emplace_back(Manifest::transcriptEditsFile);
    if (transcript->speakerSamples)
      names.insert(names.end(), transcript->speakerSamples->begin(), transcript->speakerSamples->end());
  }
  if (manifest.cleanup) names.push_back(manifest.cleanup->file);
  if (manifest.summary) names.push_back(manifest.summary->file);
  if (manifest.audio) names.push_back(manifest.audio->file);
  if (manifest.video) names.push_back(manifest.video->file);
  return names;
}

std::optional<std::string> audioName(const Manifest& manifest) {
  // Stricter than names(), which lists the audio file even when this returns none.
  if (!manifest.audio || !ArchiveLayout::isPlainFileName(manifest.audio->file)) return std::nullopt;
  return manifest.audio->file;
}

} // namespace velmora::ManifestFiles

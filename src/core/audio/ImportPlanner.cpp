#include "core/audio/ImportPlanner.h"

#include "core/audio/ImportMatch.h"

namespace velmora::ImportPlanner {

ImportPlan plan(const ImportFacts& facts, const std::vector<Manifest>& archive) {
  if (!extensions.contains(facts.fileExtension) || facts.bytes == 0)
    return ImportPlan::refuse(ImportRefusal::notAudio);
  if (holder(facts, archive)) return ImportPlan::refuse(ImportRefusal::alreadyInArchive);
  const auto format = AudioSource::formatFromExtension(facts.fileExtension);
  if (facts.cutterDurationMs && format) {
    if (*facts.cutterDurationMs < minimumDurationMs) return ImportPlan::refuse(ImportRefusal::tooShort);
    // Kept only when the reader opens it too: any few bytes of noise may
    // read as an MP3 frame header, and Ogg pages are split without their
    // checksums.
    if (!facts.probe) return ImportPlan::refuse(ImportRefusal::notAudio);
    return ImportPlan::copy(*format);
  }
  // A file that could not be split, such as Vorbis in an ".ogg", is
  // converted when the reader can open it. A length it cannot tell is
  // measured again after the conversion.
  if (facts.probe) {
    if (facts.probe->durationMs && *facts.probe->durationMs < minimumDurationMs)
      return ImportPlan::refuse(ImportRefusal::tooShort);
    return ImportPlan::encode();
  }
  return ImportPlan::refuse(ImportRefusal::notAudio);
}

std::optional<std::string> holder(const ImportFacts& facts, const std::vector<Manifest>& archive) {
  if (!facts.sha256.empty()) {
    for (const auto& manifest : archive) {
      if (manifest.sourceSHA256 == facts.sha256 || (manifest.audio && manifest.audio->sha256 == facts.sha256))
        return manifest.id;
    }
  }
  const auto durationMs = facts.cutterDurationMs ? facts.cutterDurationMs
                                                 : (facts.probe ? facts.probe->durationMs : std::nullopt);
  if (!durationMs) return std::nullopt;
  // Imported and recorded files are found by their bytes only: by time,
  // only recordings from the cloud.
  std::vector<const Manifest*> fromCloud;
  std::vector<ImportMatch::Span> spans;
  for (const auto& manifest : archive) {
    if (manifest.origin) continue;
    fromCloud.push_back(&manifest);
    spans.push_back(ImportMatch::span(manifest));
  }
  const auto index = ImportMatch::closest({facts.startAt, *durationMs}, spans);
  if (!index) return std::nullopt;
  return fromCloud[*index]->id;
}

Timestamp startAt(std::optional<Timestamp> metadata, std::optional<Timestamp> given,
                  std::optional<Timestamp> fileSystem, Timestamp now) {
  return metadata.value_or(given.value_or(fileSystem.value_or(now)));
}

std::string_view sizeClass(std::uint64_t bytes) {
  if (bytes < 1'000'000) return "under 1 MB";
  if (bytes < 10'000'000) return "1-10 MB";
  if (bytes < 100'000'000) return "10-100 MB";
  if (bytes < 1'000'000'000) return "100 MB-1 GB";
  return "over 1 GB";
}

} // namespace velmora::ImportPlanner

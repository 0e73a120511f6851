#pragma once

#include "core/archive/Archive.h"
#include "core/archive/LocalRecording.h"
#include "core/archive/Manifest.h"
#include "core/foundation/Timestamp.h"
#include "core/transcribe/StoredTranscript.h"
#include "support/TempDir.h"

#include <cstddef>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::test {

// The text written `times` times in a row.
inline std::string repeated(std::string_view text, std::size_t times) {
  std::string result;
  result.reserve(text.size() * times);
  for (std::size_t index = 0; index < times; ++index) result += text;
  return result;
}

inline Timestamp instant(std::string_view rfc3339) {
  auto parsed = Timestamp::fromRfc3339(rfc3339);
  if (!parsed) throw std::invalid_argument("bad timestamp in test: " + std::string(rfc3339));
  return *parsed;
}

// Every file under the folder with its content, to show what changed.
inline std::map<std::string, std::string> filesUnder(const std::filesystem::path& root) {
  std::map<std::string, std::string> result;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    if (entry.is_regular_file())
      result[std::filesystem::relative(entry.path(), root).string()] = readFile(entry.path());
  return result;
}

using SpokenTurns = std::vector<std::pair<std::string, std::string>>;

// A raw transcript as the speech service stores it: one word element per
// (speaker, text), ten seconds apart, each followed by a space.
inline std::string rawTranscript(const SpokenTurns& turns) {
  std::string words;
  double start = 0;
  for (const auto& [speaker, text] : turns) {
    if (!words.empty()) words += ",";
    words += R"({"text":")" + text + R"(","type":"word","start":)" + std::to_string(start) + R"(,"end":)" +
             std::to_string(start + 1) + R"(,"speaker_id":")" + speaker + R"("},)" +
             R"({"text":" ","type":"spacing"})";
    start += 10;
  }
  return R"({"language_code":"en","text":"","words":[)" + words + "]}";
}

// The answer a model gives to a cleanup chunk of these items.
inline std::string cleanupAnswer(const std::vector<std::string>& items) {
  std::string answer;
  for (std::size_t index = 0; index < items.size(); ++index)
    answer += (index ? "\n@@" : "@@") + std::to_string(index + 1) + "\n" + items[index];
  return answer;
}

// A transcribed recording placed in the archive at YYYY/MM/<leaf>: its raw
// transcript, its Markdown and a manifest whose transcript entry stores no hash.
inline LocalRecording placeTranscribed(const std::filesystem::path& archiveRoot, const std::string& id,
                                       Timestamp startAt, const std::string& leaf, const std::string& raw,
                                       const Transcript::Names& names = {}) {
  const auto dir = archiveRoot / startAt.rfc3339().substr(0, 4) / startAt.rfc3339().substr(5, 2) / leaf;
  auto manifest = Manifest::forNewRecording(id, "Recording " + id, startAt, 60000, startAt);
  TranscriptEntry entry;
  entry.file = std::string(Manifest::transcriptFile);
  entry.rawFile = std::string(Manifest::transcriptRawFile);
  entry.model = "scribe_v1";
  entry.language = "en";
  entry.transcribedAt = startAt;
  manifest.transcript = entry;
  writeFile(dir / Manifest::transcriptRawFile, raw);
  const auto stored = StoredTranscript::read(dir, entry);
  writeFile(dir / Manifest::transcriptFile, stored.render(dir, names).markdown);
  Archive::writeManifest(manifest, dir);
  return {dir, manifest, false};
}

} // namespace velmora::test

/*
 * Holds the rules for the file names of a recording: which may be synced, what kind a file is, and
 * which hashes the manifest binds. For a manifest's list of files there are two ways to apply the
 * name check: names() drops the unsafe ones and adds the manifest itself, while hasOnlySafeNames()
 * turns down the manifest as a whole.
 */
#include "core/bucket/BucketFiles.h"

#include "core/archive/Manifest.h"
#include "core/archive/ManifestFiles.h"
#include "core/foundation/AsciiCase.h"
#include "core/foundation/Unicode.h"
#include "core/transcribe/SpeakerSamples.h"

#include <algorithm>

namespace velmora::BucketFiles {

namespace {

// Format characters such as U+200B are invisible, so two names could look the same and still
// differ.
bool hasControlOrFormat(std::string_view text) {
  auto scalars = Unicode::scalars(text);
  return std::any_of(scalars.begin(), scalars.end(),
                     [](char32_t scalar) { return Unicode::isControl(scalar) || Unicode::isFormat(scalar); });
}

// Printable ASCII is valid UTF-8 and holds no control or format character,
// so the common names need no decoding into scalars.
bool isPrintableAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= ' ' && c <= '~'; });
}

bool isHiddenName(std::string_view name) {
  return std::find(hiddenNames.begin(), hiddenNames.end(), name) != hiddenNames.end();
}

} // namespace

int rawValue(Kind kind) { return static_cast<int>(kind); }

std::optional<Kind> kindFromRawValue(int raw) {
  // Relies on the kinds counting up from 0 without gaps and on allKinds listing them all; a raw
  // value equal to its size is refused.
  if (raw < 0 || raw >= static_cast<int>(allKinds.size())) return std::nullopt;
  return static_cast<Kind>(raw);
}

bool isEssential(Kind kind) { return kind != Kind::derived; }

// Without dots or slashes an ID stays a single path component. "a-1" passes; "-a1" and "a.b" do
// not.
bool isSafeID(std::string_view id) {
  if (id.empty() || id.size() > 128 || !asciiLetterOrDigit(id.front())) return false;
  return std::all_of(id.begin(), id.end(),
                     [](char c) { return asciiLetterOrDigit(c) || c == '_' || c == '-'; });
}

bool isSafeName(std::string_view name) {
  // The limit counts bytes: 100 two-byte letters fit, 101 do not.
  if (name.empty() || name.size() > 200 || name.find('/') != std::string_view::npos) return false;
  // A name that is not UTF-8 cannot be a key of its own.
  if (!isPrintableAscii(name) && (!Unicode::isValidUtf8(name) || hasControlOrFormat(name))) return false;
  // Downloads in progress carry the ".part" suffix; synced as a file, such a name could collide
  // with one.
  if (name.ends_with(".part") || name.find(".tmp-") != std::string_view::npos) return false;
  return !name.starts_with('.') || isHiddenName(name);
}

// Judges by name alone and says nothing of safety: "audio.m4a.part" passes here and fails
// isSafeName.
bool isArchiveName(std::string_view name) {
  constexpr std::array<std::string_view, 5> fixed{Manifest::transcriptFile, Manifest::transcriptRawFile,
                                                  Manifest::cleanedTranscriptFile,
                                                  Manifest::transcriptEditsFile, Manifest::summaryFile};
  return std::ranges::find(fixed, name) != fixed.end() || name.starts_with("audio.") ||
         name.starts_with("video.") || SpeakerSamples::isSampleName(name);
}

// The order decides. What the manifest names as audio is audio even if called "video.mp4"; without
// a manifest the prefix makes that name a video.
Kind kind(std::string_view name, const Manifest* manifest) {
  if (name == Manifest::fileName) return Kind::manifest;
  if (manifest && manifest->audio && manifest->audio->file == name) return Kind::audio;
  if (name.starts_with("audio.")) return Kind::audio;
  if (manifest && manifest->video && manifest->video->file == name) return Kind::video;
  if (name.starts_with("video.")) return Kind::video;
  return Kind::derived;
}

std::vector<std::string> names(const Manifest& manifest) {
  auto candidates = ManifestFiles::names(manifest);
  candidates.emplace_back(Manifest::fileName);
  std::vector<std::string> result;
  // The first of equal names is kept, in the list's order.
  for (auto& name : candidates)
    if (isSafeName(name) && std::find(result.begin(), result.end(), name) == result.end())
      result.push_back(std::move(name));
  return result;
}

// Pushing declares these hashes as exact. A transcript without a hash is left unbound, and if both
// entries name one file, emplace keeps the audio's hash.
std::map<std::string, std::string> boundHashes(const Manifest& manifest) {
  std::map<std::string, std::string> bound;
  if (manifest.audio) bound.emplace(manifest.audio->file, manifest.audio->sha256);
  if (manifest.transcript && manifest.transcript->transcriptSHA256)
    bound.emplace(manifest.transcript->rawFile, *manifest.transcript->transcriptSHA256);
  return bound;
}

// A manifest may not list its own name, which would stand for two different contents. An empty
// list passes.
bool hasOnlySafeNames(const Manifest& manifest) {
  const auto list = ManifestFiles::names(manifest);
  return std::all_of(list.begin(), list.end(),
                     [](const std::string& name) { return isSafeName(name) && name != Manifest::fileName; });
}

} // namespace velmora::BucketFiles

#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct Manifest;

// Which files of a recording travel to the storage, and the rules every
// object key obeys: a recording ID and a file name may become part of a key
// only when they are safe.
namespace BucketFiles {

// The kind of one file of a recording; steps and transfers are ordered by it.
enum class Kind { derived = 0, audio = 1, video = 2, manifest = 3 };

inline constexpr std::array<Kind, 4> allKinds{Kind::derived, Kind::audio, Kind::video, Kind::manifest};

int rawValue(Kind kind);
// None for any integer but 0 to 3.
std::optional<Kind> kindFromRawValue(int raw);
// Every kind but derived.
bool isEssential(Kind kind);

// The names beginning with "." that may still travel.
inline constexpr std::array<std::string_view, 4> hiddenNames{
    ".manifest.json", ".transcript.json", ".transcript.clean.json", ".transcript.edits.json"};

// 1 to 128 ASCII letters, digits, "_" and "-", beginning with a letter or digit.
bool isSafeID(std::string_view id);
// 1 to 200 UTF-8 bytes, no "/", no control or format character, not an
// in-progress (".part") or temporary (".tmp-") file, and hidden only when
// one of hiddenNames.
bool isSafeName(std::string_view name);
// A name the archive gives files of its own making: the transcripts, the
// summary, the audio, the video and the speaker samples. A file the user
// put in a folder never has one of these by chance worth losing.
bool isArchiveName(std::string_view name);
// By the manifest's audio and video entries when given, else by the "audio."
// and "video." prefixes; ".manifest.json" is the manifest.
Kind kind(std::string_view name, const Manifest* manifest);
// The safe names the manifest lists, then ".manifest.json", each once, in
// the order of the manifest's file list.
std::vector<std::string> names(const Manifest& manifest);
// The files the manifest binds by hash, by name: the audio, and the raw
// transcript when the manifest records its hash.
std::map<std::string, std::string> boundHashes(const Manifest& manifest);
// Whether every name the manifest lists is safe and none is ".manifest.json".
bool hasOnlySafeNames(const Manifest& manifest);

} // namespace BucketFiles

} // namespace velmora

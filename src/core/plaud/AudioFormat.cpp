/*
 * Derives a file extension from a link or a media type, and checks a file's first bytes against
 * the format that an extension names. The two lookups are independent and return nothing when they
 * cannot tell, so a caller can try one after the other. The byte check goes through a table of
 * signatures and needs at most the first 12 bytes.
 */
#include "core/plaud/AudioFormat.h"

#include "core/foundation/AsciiCase.h"
#include "core/foundation/Unicode.h"
#include "core/foundation/Url.h"

#include <algorithm>
#include <array>
#include <utility>

namespace velmora::AudioFormat {

namespace {

// A longer tail, such as the 8 characters of "download", is not taken for an extension.
constexpr std::size_t longestExtension = 5;

// The last non-empty piece of a path split at "/"; empty when there is none.
std::string_view lastPathPiece(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  // With the trailing slashes gone, "/a/b.mp3/" gives "b.mp3"; a path without a slash is returned
  // whole.
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The names must be lower-case, since the lookup lowers its input before comparing.
constexpr std::array<std::pair<std::string_view, std::string_view>, 10> mediaTypes{{
    {"audio/ogg", "ogg"},
    {"application/ogg", "ogg"},
    {"audio/opus", "opus"},
    {"audio/mpeg", "mp3"},
    {"audio/mp4", "m4a"},
    {"audio/x-m4a", "m4a"},
    {"audio/wav", "wav"},
    {"audio/x-wav", "wav"},
    {"audio/wave", "wav"},
    {"audio/flac", "flac"},
}};

bool startsLikeOgg(std::string_view head) { return head.starts_with("OggS"); }

// An ID3 tag, or the sync bits of an MPEG audio frame.
bool startsLikeMP3(std::string_view head) {
  // The casts keep bytes above 0x7F from comparing as negative numbers. The sync is 11 set bits:
  // 0xFF, then for instance 0xFB, where 0xFB & 0xE0 is 0xE0.
  return head.starts_with("ID3") || (head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0xFF &&
                                     (static_cast<unsigned char>(head[1]) & 0xE0) == 0xE0);
}

// An MP4 box starts with a four-byte size, so its type is at offset 4.
bool startsLikeMP4(std::string_view head) { return head.size() >= 8 && head.substr(4, 4) == "ftyp"; }

bool startsLikeWAV(std::string_view head) {
  // Bytes 4 to 7 hold the RIFF size, which varies and is not compared.
  return head.size() >= 12 && head.starts_with("RIFF") && head.substr(8, 4) == "WAVE";
}

bool startsLikeFLAC(std::string_view head) { return head.starts_with("fLaC"); }

struct Signature {
  std::string_view extension;
  bool (*matches)(std::string_view head);
};

// Opus audio comes in an Ogg container, so both names share one check.
constexpr std::array<Signature, 6> signatures{{
    {"ogg", startsLikeOgg},
    {"opus", startsLikeOgg},
    {"mp3", startsLikeMP3},
    {"m4a", startsLikeMP4},
    {"wav", startsLikeWAV},
    {"flac", startsLikeFLAC},
}};

} // namespace

std::optional<std::string> fileExtensionFromURL(std::string_view link) {
  const auto url = Url::parse(link);
  if (!url || !url->scheme()) return std::nullopt;

  const auto piece = lastPathPiece(url->path());
  // The last dot counts: "a.tar.gz" gives "gz", and "name." gives an empty extension, which is
  // refused below.
  const auto dot = piece.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const auto extension = piece.substr(dot + 1);
  if (extension.empty() || extension.size() > longestExtension ||
      !std::all_of(extension.begin(), extension.end(), [](char c) { return asciiLetterOrDigit(c); }))
    return std::nullopt;
  return asciiLowercased(extension);
}

std::optional<std::string> fileExtensionFromContentType(std::string_view contentType) {
  const auto mediaType =
      asciiLowercased(Unicode::trimmingWhitespace(contentType.substr(0, contentType.find(';'))));
  for (const auto& [name, extension] : mediaTypes)
    if (name == mediaType) return std::string(extension);
  return std::nullopt;
}

bool startsLikeAudio(std::string_view head, std::optional<std::string_view> extension) {
  // Without an extension no row matches, and the search ends in the check against all signatures.
  // A known extension is decisive: WAV bytes named "mp3" fail.
  const auto named = std::ranges::find_if(
      signatures, [&](const Signature& signature) { return extension && signature.extension == *extension; });
  if (named != signatures.end()) return named->matches(head);
  return std::ranges::any_of(signatures, [&](const Signature& signature) { return signature.matches(head); });
}

} // namespace velmora::AudioFormat

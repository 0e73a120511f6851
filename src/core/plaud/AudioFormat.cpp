#include "core/plaud/AudioFormat.h"

#include "core/foundation/AsciiCase.h"
#include "core/foundation/Unicode.h"
#include "core/foundation/Url.h"

#include <algorithm>
#include <array>
#include <utility>

namespace velmora::AudioFormat {

namespace {

constexpr std::size_t longestExtension = 5;

bool isASCIIAlphanumeric(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The last non-empty piece of a path split at "/"; empty when there is none.
std::string_view lastPathPiece(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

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

} // namespace

std::optional<std::string> fileExtensionFromURL(std::string_view link) {
  const auto url = Url::parse(link);
  if (!url || !url->scheme()) return std::nullopt;

  const auto piece = lastPathPiece(url->path());
  const auto dot = piece.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const auto extension = piece.substr(dot + 1);
  if (extension.empty() || extension.size() > longestExtension ||
      !std::all_of(extension.begin(), extension.end(), isASCIIAlphanumeric))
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

} // namespace velmora::AudioFormat

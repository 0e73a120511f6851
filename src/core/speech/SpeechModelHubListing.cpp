#include "core/speech/SpeechModelHubListing.h"

#include "core/foundation/AsciiCase.h"
#include "core/foundation/JsonReader.h"

#include <algorithm>
#include <cctype>

namespace velmora::HubListing {

namespace {

// The large-file object id is the SHA-256 of the content; anything that does
// not look like one is no promise to check against.
std::optional<std::string> sha256Of(const JsonReader& lfs) {
  if (!lfs.contains("oid") || !lfs.member("oid").isString()) return std::nullopt;
  const auto text = lfs.required<std::string>("oid");
  const bool isHex = std::ranges::all_of(text, [](unsigned char c) { return std::isxdigit(c) != 0; });
  if (text.size() != 64 || !isHex) return std::nullopt;
  return asciiLowercased(text);
}

File fileOf(const JsonReader& entry) {
  if (entry.contains("lfs") && !entry.member("lfs").isNull()) {
    const auto lfs = entry.member("lfs");
    return {lfs.required<std::uint64_t>("size"), sha256Of(lfs)};
  }
  return {entry.optional<std::uint64_t>("size").value_or(0), std::nullopt};
}

} // namespace

std::map<std::string, File> files(std::string_view bytes) {
  std::map<std::string, File> found;
  for (const auto& entry : JsonReader::parse(bytes).elements()) {
    const auto type = entry.required<std::string>("type");
    auto path = entry.required<std::string>("path");
    if (type != "file") continue;
    found.insert_or_assign(std::move(path), fileOf(entry));
  }
  return found;
}

} // namespace velmora::HubListing

#pragma once

#include "core/foundation/Url.h"
#include "core/update/AppVersion.h"
#include "core/update/SystemVersion.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

// The newest release as the update server describes it in "latest.json".
// Only a document that passes every check becomes a manifest.
struct UpdateManifest {
  // A real manifest is a few hundred bytes; a longer answer is refused
  // unread rather than handed to the JSON reader.
  static constexpr std::size_t maxBytes = 64 * 1024;

  AppVersion version;
  SystemVersion minimumSystem;
  // Absolute https address of the release's image, on the update server's host.
  Url url;
  // The image's length in bytes, at least 1.
  std::int64_t size;
  // 64 lower-case hexadecimal digits.
  std::string sha256;

  // Reads and checks the server's answer; throws UpdateCheckError:
  // `tooLarge` beyond maxBytes, `malformed` for anything that does not read
  // or breaks a rule of form, then `wrongHost` for an image that is not on
  // https at the host of `base` (compared without regard to case).
  static UpdateManifest parse(std::string_view body, const Url& base);

  bool operator==(const UpdateManifest&) const = default;
};

} // namespace velmora

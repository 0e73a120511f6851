#pragma once

#include "core/bucket/RemoteFile.h"

#include <string>
#include <string_view>

namespace velmora {

// One file of the storage's inbox, as listed.
struct InboxObject {
  // Relative to the storage prefix; begins with "inbox/".
  std::string key;
  RemoteFile file;

  // The last path component without its extension (the whole component when
  // it has no ".").
  std::string_view name() const;
  // After the last "." of the last path component, as written; empty without one.
  std::string_view fileExtension() const;
  // The recording ID the file becomes.
  std::string id() const;
  // The key of the file's inbox record in the storage state.
  std::string keyHash() const;

  bool operator==(const InboxObject&) const = default;
};

} // namespace velmora

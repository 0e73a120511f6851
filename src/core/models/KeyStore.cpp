/*
 * Reads, replaces and deletes the one key file at url_, reporting file-system failures as
 * KeyStoreError of kind io. Loading runs in stages: a size-limited read, a UTF-8 check, then
 * parsing, each with its own error kind. The store keeps no copy of the key, so every load goes
 * back to the disk.
 */
#include "core/models/KeyStore.h"

#include "core/foundation/Atomic.h"
#include "core/foundation/FileContents.h"
#include "core/foundation/FileSystemError.h"
#include "core/foundation/Unicode.h"

#include <unistd.h>

#include <cerrno>
#include <ostream>

namespace velmora {

KeyStoreError KeyStoreError::invalidKey(APIKey::ParseError::Kind reason) {
  KeyStoreError error(Kind::invalidKey, APIKey::ParseError(reason).description());
  error.reason_ = reason;
  return error;
}

KeyStoreError KeyStoreError::io(std::string message) { return KeyStoreError(Kind::io, std::move(message)); }

KeyStoreError KeyStoreError::notText() {
  return KeyStoreError(Kind::notText, "stream did not contain valid UTF-8");
}

std::optional<APIKey> KeyStore::load() const {
  std::optional<std::string> bytes;
  try {
    // Most users lack most keys: a missing file costs no error.
    bytes = readFileContentsIfPresent(url_, FileContents::smallFileLimit);
  } catch (const FileSystemError&) {
    throw KeyStoreError::io("read failed");
  }
  if (!bytes) return std::nullopt;
  // Checked before parsing, so broken bytes are reported as notText and not as a reason from the
  // parser.
  if (!Unicode::isValidUtf8(*bytes)) throw KeyStoreError::notText();
  try {
    return APIKey::parse(*bytes);
  } catch (const APIKey::ParseError& error) {
    throw KeyStoreError::invalidKey(error.kind());
  }
}

void KeyStore::save(const APIKey& key) const {
  try {
    // The added line feed does no harm on the way back, since load() trims white space around the
    // key.
    Atomic::write(key.expose() + "\n", url_, Atomic::secretMode);
  } catch (const FileSystemError& error) {
    throw KeyStoreError::io(error.description());
  } catch (...) {
    throw KeyStoreError::io("write failed");
  }
}

bool KeyStore::remove() const {
  if (::unlink(url_.c_str()) == 0) return true;
  // A file that is already gone is no failure: a second remove() returns false instead of
  // throwing.
  if (errno == ENOENT) return false;
  throw KeyStoreError::io(FileSystemError("unlink", errno).description());
}

void PrintTo(const KeyStore&, std::ostream* stream) { *stream << KeyStore::description(); }

} // namespace velmora

/*
 * Keeps the storage's key pair in one small text file: the access key ID on the first non-empty
 * line, the secret on the second. load returns none when there is no file and throws when the
 * content is not a usable pair; save writes the form that load reads. Failures caught from the
 * file layer and the credentials parser leave as BucketKeyStoreError, so that callers can tell
 * unreadable, not text and invalid key apart.
 */
#include "core/bucket/BucketKeyStore.h"

#include "core/foundation/Atomic.h"
#include "core/foundation/FileContents.h"
#include "core/foundation/FileSystemError.h"
#include "core/foundation/Unicode.h"
#include "core/models/KeyStore.h"
#include "core/settings/Config.h"

#include <ostream>
#include <vector>

namespace velmora {

namespace {

// A carriage return and line feed count as two breaks; the empty line between them is dropped by
// nonEmptyLines.
bool isLineBreak(char32_t scalar) {
  switch (scalar) {
  case U'\n':
  case U'\r':
  case U'\v':
  case U'\f':
  case U'\u0085':
  case U'\u2028':
  case U'\u2029':
    return true;
  default:
    return false;
  }
}

// The lines of the text without empty ones, so that any kind of line break,
// blank lines and a missing final break all read alike.
std::vector<std::string> nonEmptyLines(std::string_view text) {
  std::vector<std::string> lines;
  std::u32string line;
  // Goes by scalars, not bytes, because some of the breaks take several bytes in UTF-8. A line
  // holding only a space is not empty and is kept.
  for (const char32_t scalar : Unicode::scalars(text)) {
    if (!isLineBreak(scalar)) {
      line.push_back(scalar);
      continue;
    }
    if (!line.empty()) lines.push_back(Unicode::toUtf8(line));
    line.clear();
  }
  if (!line.empty()) lines.push_back(Unicode::toUtf8(line));
  return lines;
}

} // namespace

BucketKeyStoreError BucketKeyStoreError::invalidKey(S3Credentials::ParseError::Kind reason) {
  BucketKeyStoreError error(Kind::invalidKey,
                            "storage.key: " + S3Credentials::ParseError(reason).description());
  // The only factory here that sets a reason, so callers can learn which rule the key broke.
  error.reason_ = reason;
  return error;
}

BucketKeyStoreError BucketKeyStoreError::io(std::string message) {
  return BucketKeyStoreError(Kind::io, "storage.key: " + message);
}

BucketKeyStoreError BucketKeyStoreError::notText() {
  return BucketKeyStoreError(Kind::notText, "storage.key: not two lines of text");
}

BucketKeyStore::BucketKeyStore(const Config& config) : BucketKeyStore(config.paths.storageKey()) {}

std::optional<S3Credentials> BucketKeyStore::load() const {
  std::optional<std::string> bytes;
  try {
    bytes = readFileContentsIfPresent(url_, FileContents::smallFileLimit);
  } catch (const FileSystemError&) {
    throw BucketKeyStoreError::io("read failed");
  }
  if (!bytes) return std::nullopt;
  // Must come before the split, which decodes the bytes as UTF-8.
  if (!Unicode::isValidUtf8(*bytes)) throw BucketKeyStoreError::notText();
  const auto lines = nonEmptyLines(*bytes);
  // Exactly two: "ID, blank line, secret" passes, while a third line with text is refused instead
  // of ignored.
  if (lines.size() != 2) throw BucketKeyStoreError::notText();
  try {
    return S3Credentials(lines[0], lines[1]);
  } catch (const S3Credentials::ParseError& error) {
    throw BucketKeyStoreError::invalidKey(error.kind());
  }
}

void BucketKeyStore::save(const S3Credentials& credentials) const {
  try {
    // Each value gets its own line break, which is what load splits on.
    Atomic::write(credentials.accessKeyID() + "\n" + credentials.secretAccessKey() + "\n", url_,
                  Atomic::secretMode);
  } catch (const FileSystemError& error) {
    throw BucketKeyStoreError::io(error.description());
  } catch (...) {
    // Whatever else is thrown also becomes an io error, with a fixed text.
    throw BucketKeyStoreError::io("write failed");
  }
}

bool BucketKeyStore::remove() const {
  try {
    return KeyStore(url_).remove();
  } catch (const KeyStoreError& error) {
    // Its text is the failed unlink's, without the path.
    throw BucketKeyStoreError::io(error.description());
  }
}

// Prints the type's static description, so that no key is read or shown when a value is printed.
void PrintTo(const BucketKeyStore&, std::ostream* stream) { *stream << BucketKeyStore::description(); }

} // namespace velmora

/*
 * Builds archive errors through factories that each fix a kind and a description and then fill in
 * the detail that kind carries. The constructor sets only kind and description, so the text,
 * schema version or file-system failure is attached afterwards in the factory. A caught exception
 * of another type enters through wrap, which ends in these same factories.
 */
#include "core/archive/ArchiveError.h"

#include <utility>

namespace velmora {

ArchiveError::ArchiveError(Kind kind, std::string description) : Error(std::move(description)), kind_(kind) {}

ArchiveError ArchiveError::unparsableManifest(std::string kind) {
  ArchiveError error(Kind::unparsableManifest, "unparsable manifest: " + kind);
  error.text_ = std::move(kind);
  return error;
}

ArchiveError ArchiveError::unsupportedSchema(std::uint32_t version) {
  ArchiveError error(Kind::unsupportedSchema,
                     "unsupported manifest schema_version " + std::to_string(version));
  error.schemaVersion_ = version;
  return error;
}

ArchiveError ArchiveError::fileSystem(FileSystemError failure) {
  // The description is taken before the failure is moved into the error on the next line; the
  // other order would read a moved-from object.
  ArchiveError error(Kind::fileSystem, failure.description());
  error.fileSystemError_ = std::move(failure);
  return error;
}

ArchiveError ArchiveError::fileSystem(std::string operation, std::int32_t code) {
  return fileSystem(FileSystemError(std::move(operation), code));
}

ArchiveError ArchiveError::io(std::string text) {
  ArchiveError error(Kind::io, text);
  error.text_ = std::move(text);
  return error;
}

ArchiveError ArchiveError::missingManifest() { return ArchiveError(Kind::missingManifest, "no manifest"); }

ArchiveError ArchiveError::wrap(const std::exception_ptr& failure, std::string_view operation) {
  if (!failure) return io(std::string(operation) + " failed");
  try {
    std::rethrow_exception(failure);
  } catch (const ArchiveError& error) {
    return error;
  } catch (const FileSystemError& error) {
    return fileSystem(error);
  } catch (...) {
  }
  // Reached only for exceptions of other types, since the empty catch-all lets control fall
  // through to here.
  if (auto code = posixCode(failure)) return fileSystem(std::string(operation), *code);
  return io(std::string(operation) + " failed");
}

// The description is left out because it follows from the kind and the compared details.
bool ArchiveError::operator==(const ArchiveError& other) const {
  return kind_ == other.kind_ && text_ == other.text_ && schemaVersion_ == other.schemaVersion_ &&
         fileSystemError_ == other.fileSystemError_;
}

} // namespace velmora

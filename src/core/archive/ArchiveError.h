#pragma once

#include "core/foundation/Error.h"
#include "core/foundation/FileSystemError.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// The one error type of the archive. Its description is the text used in log
// lines and reports.
class ArchiveError : public Error {
public:
  enum class Kind { unparsableManifest, unsupportedSchema, fileSystem, io, missingManifest };

  // `kind` is "truncated", "syntax error" or "unexpected data".
  static ArchiveError unparsableManifest(std::string kind);
  static ArchiveError unsupportedSchema(std::uint32_t version);
  static ArchiveError fileSystem(FileSystemError failure);
  static ArchiveError fileSystem(std::string operation, std::int32_t code);
  static ArchiveError io(std::string text);
  static ArchiveError missingManifest();

  // Turns any failure into an archive error: an ArchiveError stays as it is, a
  // FileSystemError keeps its own operation word, any other error with a POSIX
  // number takes `operation` as its word, and the rest becomes
  // io("<operation> failed").
  static ArchiveError wrap(const std::exception_ptr& failure, std::string_view operation);

  Kind kind() const { return kind_; }
  // The kind of an unparsable manifest, or the text of an io error; empty otherwise.
  const std::string& text() const { return text_; }
  std::optional<std::uint32_t> schemaVersion() const { return schemaVersion_; }
  const std::optional<FileSystemError>& fileSystemError() const { return fileSystemError_; }

  bool operator==(const ArchiveError& other) const;

private:
  ArchiveError(Kind kind, std::string description);

  Kind kind_;
  std::string text_;
  std::optional<std::uint32_t> schemaVersion_;
  std::optional<FileSystemError> fileSystemError_;
};

} // namespace velmora

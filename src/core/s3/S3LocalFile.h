#pragma once

#include "core/s3/S3Error.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// The S3 client's work on local files; every failure is S3Error::io, its
// text beginning with the operation that failed.
namespace velmora::S3LocalFile {

// The lower-case hex SHA-256 of the file ("open", "read").
std::string sha256(const std::filesystem::path& file);
// The file's size in bytes ("stat").
std::int64_t size(const std::filesystem::path& file);
// Copies `length` bytes from `offset` of `source` into `target`, made anew
// ("open", "create", "copy"; "the file is shorter than it was" when the
// source ends first). Returns the lower-case hex SHA-256 of the bytes
// written, taken on the way so that the target need not be read again.
std::string copy(const std::filesystem::path& source, std::int64_t offset, std::int64_t length,
                 const std::filesystem::path& target);
// "<operation> failed: <the system's text for the error number>".
S3Error ioError(std::string_view operation, int errorNumber);

} // namespace velmora::S3LocalFile

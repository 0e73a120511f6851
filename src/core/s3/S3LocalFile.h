#pragma once

#include "core/foundation/Digest.h"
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
// The lower-case hex SHA-256 of `length` bytes from `offset` of the file,
// which also go into `whole` ("open", "read"; "the file is shorter than it
// was" when the file ends first).
std::string sha256(const std::filesystem::path& file, std::int64_t offset, std::int64_t length,
                   Digest& whole);
// "<operation> failed: <the system's text for the error number>".
S3Error ioError(std::string_view operation, int errorNumber);

} // namespace velmora::S3LocalFile

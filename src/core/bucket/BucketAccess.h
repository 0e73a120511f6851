#pragma once

#include "core/bucket/BucketCheck.h"
#include "core/bucket/BucketLayout.h"
#include "core/bucket/RemoteFile.h"
#include "core/foundation/Timestamp.h"
#include "core/http/Transport.h"
#include "core/s3/S3Client.h"
#include "core/s3/S3Credentials.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace velmora {

struct Config;

// Whether a bucket can be used with a key, the marker that claims its folder
// for this system, and the storing of a new key, which only a good check
// lets through. Stateless; every request runs after the one before.
namespace BucketAccess {

// The client of the configured bucket with these credentials; throws
// S3Error::invalidEndpoint when the endpoint is no http(s) address.
S3Client client(const Config& config, const S3Credentials& credentials, std::shared_ptr<Transport> transport,
                WallClock clock);

// Creates the folder with its parents; a failure is only logged, and the
// steps that need the folder then fail on their own.
void makeTemporaryDirectory(const std::filesystem::path& folder);

// Lists one key, looks for the marker, makes sure of it, then writes and
// deletes a probe object. `now` only dates a new marker. Every failure,
// cancellation included, becomes the result.
BucketCheck check(const S3Client& client, const BucketLayout& layout,
                  const std::filesystem::path& temporaryDirectory, Timestamp now, std::stop_token stop = {});

// What ensureMarker does when the folder has no marker.
enum class MissingMarker {
  // Creates it: the folder is empty, so nothing else claims it.
  create,
  // Throws BucketError::foreignPrefix.
  refuse,
};

// Returns the ETag of the folder's marker: `known` at once when it is the
// listed marker's, else the marker read and verified, or, as `missing`
// says, created with a create-only write (a lost race reads the winner's).
// Throws BucketError::foreignPrefix or unknownSchema, the client's errors
// and those of the local files.
std::string ensureMarker(const S3Client& client, const BucketLayout& layout,
                         const std::optional<RemoteFile>& marker, MissingMarker missing,
                         const std::optional<std::string>& known,
                         const std::filesystem::path& temporaryDirectory, Timestamp now,
                         std::stop_token stop = {});

// Checks the configured bucket with the key and only on `ok` writes
// "storage.key" and lifts a pause for a refused key. A key that passes but
// cannot be stored gives `rejected` with "local_io_error". Never fails.
BucketCheck store(const S3Credentials& credentials, const Config& config,
                  std::shared_ptr<Transport> transport, WallClock clock, std::stop_token stop = {});

} // namespace BucketAccess

} // namespace velmora

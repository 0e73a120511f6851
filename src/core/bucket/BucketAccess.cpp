/*
 * Decides whether a key and a bucket folder can be used, and saves a key only after that. A check
 * goes from reading to writing: it lists the prefix, looks up the marker, verifies or creates it,
 * then writes and deletes a probe. The order carries meaning: a key refused at the probe has
 * already been able to read, so it is reported as read-only and not as bad. The steps throw, and
 * check and store turn what they catch into a BucketCheck. Nothing is kept here between calls; the
 * claim on the folder is the marker object in the bucket.
 */
#include "core/bucket/BucketAccess.h"

#include "core/bucket/BucketError.h"
#include "core/bucket/BucketKeyStore.h"
#include "core/bucket/BucketMarker.h"
#include "core/foundation/AsciiCase.h"
#include "core/foundation/Atomic.h"
#include "core/foundation/FileContents.h"
#include "core/foundation/Log.h"
#include "core/foundation/RandomUUID.h"
#include "core/foundation/TemporaryFile.h"
#include "core/foundation/Url.h"
#include "core/settings/Config.h"
#include "core/settings/StateStore.h"

#include <system_error>

namespace velmora::BucketAccess {

namespace {

constexpr std::string_view probeBody = "probe\n";

// A file of its own in the temporary folder: a check may run while a sync
// uses the same folder, and neither may write over or remove the other's file.
std::filesystem::path uniqueFile(const std::filesystem::path& folder, std::string_view stem) {
  return folder / (std::string(stem) + "-" + asciiLowercased(randomUUID()) + ".part");
}

// The random part keeps checks that run at the same time from deleting each other's probe object.
std::string probeKey(const BucketLayout& layout) {
  return layout.prefix() + ".velmora-probe-" + asciiLowercased(randomUUID());
}

// The listed marker, or none when there is no marker object.
std::optional<RemoteFile> findMarker(const S3Client& client, const BucketLayout& layout,
                                     std::stop_token stop) {
  const auto info = client.head(layout.marker(), stop);
  if (!info) return std::nullopt;
  return RemoteFile{info->etag, info->size, std::nullopt};
}

std::string readMarker(const S3Client& client, const BucketLayout& layout, const std::filesystem::path& file,
                       std::stop_token stop) {
  const auto download = client.get(layout.marker(), file, {}, stop);
  const auto marker = BucketMarker::decode(readFileContents(file, FileContents::smallFileLimit));
  if (!marker) throw BucketError::foreignPrefix();
  // Only an exact match passes: a lower version is refused as well as a higher one.
  if (marker->schemaVersion != BucketMarker::supportedSchemaVersion)
    throw BucketError::unknownSchema(marker->schemaVersion);
  // The ETag comes from the download just decoded, not from the earlier lookup, so it stands for
  // the content verified here even if the marker was rewritten in between.
  return download.info.etag;
}

// None when another computer created the marker first.
std::optional<std::string> createMarker(const S3Client& client, const BucketLayout& layout,
                                        const std::filesystem::path& file, Timestamp now,
                                        std::stop_token stop) {
  Atomic::write(BucketMarker{BucketMarker::supportedSchemaVersion, now}.encoded(), file);
  try {
    const auto upload =
        client.put(layout.marker(), file, "application/json", S3WriteCondition::newObject(), {}, {}, stop);
    Log::storage().info("the storage's folder is new; its marker written");
    return upload.etag;
  } catch (const S3Error& error) {
    // `changed` is how the create-only condition fails when the object exists by now; other errors
    // go on to the caller.
    if (error.errorClass() != S3ErrorClass::changed) throw;
    return std::nullopt;
  }
}

// Writes and deletes an object: whether the key may write at all.
void probeWriting(const S3Client& client, const BucketLayout& layout,
                  const std::filesystem::path& temporaryDirectory, std::stop_token stop) {
  const TemporaryFile file(uniqueFile(temporaryDirectory, "probe"));
  const auto key = probeKey(layout);
  Atomic::write(probeBody, file.path());
  client.put(key, file.path(), "text/plain", S3WriteCondition::none(), {}, {}, stop);
  client.deleteObject(key, std::nullopt, stop);
}

bool isKeyRefusal(const S3Error& error) {
  return std::holds_alternative<S3Error::Api>(error.kind()) && error.errorClass() == S3ErrorClass::key;
}

// Saves the key and lifts a pause that a refused key set; other pauses stay.
void saveKey(const S3Credentials& credentials, const Config& config, const WallClock& clock) {
  // The key is saved before the pause is lifted: if saving throws, the pause stays and nothing
  // resumes with the refused key.
  BucketKeyStore(config).save(credentials);
  StateStore(config.paths.state(), clock).update([](AppState& state) {
    if (state.storage.paused == StoragePause::key) state.storage.resume();
  });
}

} // namespace

S3Client client(const Config& config, const S3Credentials& credentials, std::shared_ptr<Transport> transport,
                WallClock clock) {
  const auto endpoint = config.storageEndpoint();
  const auto url = Url::parse(endpoint);
  if (!url || !url->isHTTPService()) throw S3Error::invalidEndpoint();
  return S3Client(endpoint, config.storage().region, config.storage().bucket, credentials,
                  std::move(transport), std::move(clock), RetryPolicy::standard, Sleeper::task(),
                  S3Client::Multipart::standard);
}

void makeTemporaryDirectory(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) Log::storage().error("cannot make the storage's temporary folder");
}

BucketCheck check(const S3Client& client, const BucketLayout& layout,
                  const std::filesystem::path& temporaryDirectory, Timestamp now, std::stop_token stop) {
  makeTemporaryDirectory(temporaryDirectory);
  try {
    // One entry is enough to tell an empty folder from a used one; a used one without a marker
    // ends as foreignPrefix. The listing must come before the marker lookup: a marker that another
    // computer writes in between is then found and read. The other way round, the lookup would
    // miss it, the listing would show it, and a good folder would be refused.
    const auto missing = client.list(layout.prefix(), std::nullopt, 1, stop).entries.empty()
                             ? MissingMarker::create
                             : MissingMarker::refuse;
    const auto marker = findMarker(client, layout, stop);
    // No known ETag is given, so a marker that exists is downloaded and verified at each check.
    ensureMarker(client, layout, marker, missing, std::nullopt, temporaryDirectory, now, stop);
  } catch (...) {
    return BucketCheck(std::current_exception());
  }
  try {
    probeWriting(client, layout, temporaryDirectory, stop);
  } catch (const S3Error& error) {
    // Listing and reading went through: the key itself is good.
    if (isKeyRefusal(error)) return BucketCheck::readOnly();
    return BucketCheck(std::current_exception());
  } catch (...) {
    return BucketCheck(std::current_exception());
  }
  return BucketCheck::ok();
}

std::string ensureMarker(const S3Client& client, const BucketLayout& layout,
                         const std::optional<RemoteFile>& marker, MissingMarker missing,
                         const std::optional<std::string>& known,
                         const std::filesystem::path& temporaryDirectory, Timestamp now,
                         std::stop_token stop) {
  // Comes before the folder is made: an unchanged marker costs neither a request nor a local file.
  if (marker && known && marker->etag == *known) return *known;
  // Throws on failure, unlike makeTemporaryDirectory, because the steps below write into the
  // folder.
  std::filesystem::create_directories(temporaryDirectory);
  const TemporaryFile file(uniqueFile(temporaryDirectory, "velmora.json"));
  if (!marker) {
    if (missing == MissingMarker::refuse) throw BucketError::foreignPrefix();
    // After a lost race there is no ETag to return, and control falls through to readMarker, which
    // downloads the winner's marker to the same path and may still refuse it.
    if (auto created = createMarker(client, layout, file.path(), now, stop)) return *created;
  }
  return readMarker(client, layout, file.path(), stop);
}

BucketCheck store(const S3Credentials& credentials, const Config& config,
                  std::shared_ptr<Transport> transport, WallClock clock, std::stop_token stop) {
  auto result = BucketCheck::ok();
  try {
    // The transport is handed over, but the clock is copied: it is needed again for the check's
    // time and in saveKey.
    const auto s3 = client(config, credentials, std::move(transport), clock);
    result =
        check(s3, BucketLayout(config.storage().prefix), config.paths.storageTemporary(), clock.now(), stop);
  } catch (...) {
    result = BucketCheck(std::current_exception());
  }
  // readOnly ends here too: a key that can read but not write is not stored, and whatever was
  // stored before stays as it is.
  if (result != BucketCheck::ok()) {
    Log::storage().error("storage key not stored: {}", pub(result.description()));
    return result;
  }
  try {
    saveKey(credentials, config, clock);
  } catch (...) {
    Log::storage().error("cannot store the storage key: {}", priv(describeError(std::current_exception())));
    return BucketCheck::rejected("local_io_error");
  }
  Log::storage().info("storage key checked and stored");
  return result;
}

} // namespace velmora::BucketAccess

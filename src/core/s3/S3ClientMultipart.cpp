/*
 * Uploads a local file to the storage as a multipart upload: open it, send the parts, complete it.
 * putInParts drives the steps, and once the upload is open any failure up to completion also sends
 * an abort, so that the parts already sent are not left behind. Several workers share one queue of
 * part numbers; each part is hashed in file order and then sent alongside the others. The digest
 * gathered on the way must equal the one the caller gave before the upload is completed.
 */
#include "core/foundation/CancellationError.h"
#include "core/foundation/Digest.h"
#include "core/foundation/SideBySide.h"
#include "core/http/BodyChangedError.h"
#include "core/s3/S3Client.h"
#include "core/s3/S3LocalFile.h"
#include "core/s3/S3Signer.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace velmora {

namespace {

// Escapes the XML special characters, because a bare ampersand or angle bracket would break the
// completion document.
std::string escapedETag(std::string_view etag) {
  std::string escaped;
  for (const char c : etag) {
    switch (c) {
    case '&':
      escaped += "&amp;";
      break;
    case '<':
      escaped += "&lt;";
      break;
    case '>':
      escaped += "&gt;";
      break;
    case '"':
      escaped += "&quot;";
      break;
    default:
      escaped += c;
    }
  }
  return escaped;
}

void stopIfCancelled(const std::stop_token& stop) {
  if (stop.stop_requested()) throw CancellationError();
}

} // namespace

// Lists the parts in the order of the vector. S3 wants ascending part numbers, which holds because
// uploadParts stores part n at index n - 1. The quotes around the ETag are added here.
std::string S3Client::completionBody(const std::vector<Part>& parts) {
  std::string body = "<CompleteMultipartUpload>";
  for (const auto& [number, etag] : parts)
    body +=
        fmt::format("<Part><PartNumber>{}</PartNumber><ETag>\"{}\"</ETag></Part>", number, escapedETag(etag));
  return body + "</CompleteMultipartUpload>";
}

S3Upload S3Client::putInParts(std::string_view key, const std::filesystem::path& file, std::int64_t size,
                              const std::string& sha256, std::string_view contentType,
                              const S3WriteCondition& condition, const UploadStarted& uploadStarted,
                              const Progress& progress, std::stop_token stop) const {
  // Outside the try, since without an upload ID there is nothing to abort.
  const auto uploadID = startUpload(key, sha256, contentType, stop);
  std::string etag;
  // From here an upload is open at the storage, so an exception from any step, the uploadStarted
  // callback included, leads to the abort below.
  try {
    if (uploadStarted) uploadStarted(uploadID);
    const auto parts = uploadParts(key, uploadID, file, size, sha256, progress, stop);
    // The last look at the token before the request that makes the object visible.
    stopIfCancelled(stop);
    etag = complete(key, uploadID, parts, condition, stop);
  } catch (...) {
    // Runs to its end even when the caller was cancelled: a token that is
    // never triggered. Its own failure leaves the first one to report.
    try {
      abortMultipartUpload(key, uploadID, std::stop_token());
    } catch (...) {
    }
    throw;
  }
  // After the try, because the object is written by now and must not be followed by an abort.
  if (etag.empty()) etag = storedETag(key, sha256, size, stop);
  return S3Upload{etag, sha256, size};
}

// Runs up to partsAtOnce workers over one shared counter and returns the parts in number order,
// whatever order they finish in. Throws the first failure of any worker, or BodyChangedError when
// the bytes read do not hash to sha256.
std::vector<S3Client::Part> S3Client::uploadParts(std::string_view key, std::string_view uploadID,
                                                  const std::filesystem::path& file, std::int64_t size,
                                                  const std::string& sha256, const Progress& progress,
                                                  std::stop_token stop) const {
  // Rounds up, so a shorter last part counts: size 25 with partSize 10 gives (25 + 9) / 10 = 3
  // parts.
  const auto count = static_cast<std::size_t>((size + multipart_.partSize - 1) / multipart_.partSize);
  std::vector<Part> parts(count);
  // The first failure stops the parts still in flight, and so does the caller's cancellation.
  std::stop_source failed;
  // Declared after failed, which it refers to, so it is destroyed first. If stop was already
  // requested, the callback runs right here.
  const std::stop_callback cancelled(stop, [&] { failed.request_stop(); });
  // Parts are taken and hashed in order under `reading`, so that the whole
  // file's digest grows with them; they are sent side by side.
  std::mutex reading;
  std::size_t next = 0;
  auto whole = Digest::sha256();
  // Guards parts, sent and firstFailure; next and whole belong to the other mutex.
  std::mutex mutex;
  std::int64_t sent = 0;
  std::exception_ptr firstFailure;
  // Must be called from a catch block, as it stores the current exception. Only the first is kept:
  // later ones are often just parts stopped because of it.
  const auto fail = [&] {
    const std::lock_guard lock(mutex);
    if (!firstFailure) firstFailure = std::current_exception();
    failed.request_stop();
  };
  // One worker's loop: take the next part, hash it, send it, until none is left or something
  // failed.
  const auto sendParts = [&] {
    for (;;) {
      int number = 0;
      std::int64_t offset = 0;
      std::int64_t length = 0;
      std::string partHash;
      try {
        // Held while hashing but released before the upload, so reading is serial and sending is
        // not.
        const std::lock_guard lock(reading);
        if (next == count) return;
        // Checked before failed, which the caller's cancellation also sets. The other order could
        // end the workers with no failure recorded, and the half-grown digest would then pass for
        // a changed file.
        stopIfCancelled(stop);
        if (failed.stop_requested()) return;
        number = static_cast<int>(++next);
        // With size 25 and partSize 10, part 3 starts at 20 and has min(5, 10) = 5 bytes.
        offset = (number - 1) * multipart_.partSize;
        length = std::min(size - offset, multipart_.partSize);
        // Returns the hash of this part and also feeds its bytes to whole, which is why parts must
        // pass here in order.
        partHash = S3LocalFile::sha256(file, offset, length, whole);
      } catch (...) {
        return fail();
      }
      try {
        // Takes the token of failed, not the caller's, so that another part's failure interrupts
        // this request too.
        auto etag = uploadPart(key, uploadID, number, file, offset, length, partHash, failed.get_token());
        const std::lock_guard lock(mutex);
        parts[static_cast<std::size_t>(number - 1)] = {number, std::move(etag)};
        sent += length;
        // Called under the mutex, so calls do not overlap and the total only grows; a slow
        // callback holds up the other workers. If it throws, the lock is released before fail
        // takes it again.
        if (progress) progress(sent);
      } catch (...) {
        return fail();
      }
    }
  };
  runSideBySide(std::min(count, partsAtOnce), [&](std::size_t) { sendParts(); });
  // Comes before the digest check, because after a failure whole covers only some of the file.
  if (firstFailure) std::rethrow_exception(firstFailure);
  // The parts are already stored, but the throw makes putInParts abort instead of completing an
  // object with other content.
  if (whole.hexDigest() != sha256) throw BodyChangedError();
  return parts;
}

// Some storages (the Ceph gateway) complete an upload with an empty ETag.
// The object's own ETag is learnt from its head, when the head shows the
// object just written; otherwise it stays empty, as the storage gave it.
std::string S3Client::storedETag(std::string_view key, const std::string& sha256, std::int64_t size,
                                 std::stop_token stop) const {
  try {
    const auto info = head(key, stop);
    // Digest and size must both match, or the ETag of another writer's object could be returned as
    // ours.
    if (info && info->declaredSHA256 == sha256 && info->size == size) return info->etag;
  } catch (...) {
    // The object is written; only its ETag is not known.
  }
  return {};
}

std::string S3Client::startUpload(std::string_view key, const std::string& sha256,
                                  std::string_view contentType, std::stop_token stop) const {
  HTTPHeaders headers;
  headers.set("Content-Type", std::string(contentType));
  // Metadata is given when the upload is opened; S3 does not take it at completion.
  headers.set("x-amz-meta-sha256", sha256);
  const auto response = send("POST", key, {{"uploads"}}, std::move(headers), HTTPBody::none(),
                             S3Signer::emptyPayloadHash, stop);
  if (!response.isSuccess()) throw failure(response);
  return S3Listing::uploadID(response.body, response.headers.value("x-amz-request-id"));
}

// Sends one byte range of the file. The hash taken while reading goes with both the body and the
// request, so it must belong to exactly these bytes.
std::string S3Client::uploadPart(std::string_view key, std::string_view uploadID, int number,
                                 const std::filesystem::path& file, std::int64_t offset, std::int64_t length,
                                 const std::string& partHash, std::stop_token stop) const {
  const auto response =
      send("PUT", key, {{"partNumber", std::to_string(number)}, {"uploadId", std::string(uploadID)}}, {},
           HTTPBody::file({file, std::nullopt, offset, length, partHash}), partHash, stop);
  if (!response.isSuccess()) throw failure(response);
  return uploadETag(response);
}

std::string S3Client::complete(std::string_view key, std::string_view uploadID,
                               const std::vector<Part>& parts, const S3WriteCondition& condition,
                               std::stop_token stop) const {
  // Kept in a variable because the same bytes are both sent and hashed for the signature.
  const auto body = completionBody(parts);
  HTTPHeaders headers;
  // The condition belongs to this request, since completion is what writes the object; the earlier
  // steps carry none.
  condition.addTo(headers);
  headers.set("Content-Type", "application/xml");
  const auto response = send("POST", key, {{"uploadId", std::string(uploadID)}}, std::move(headers),
                             HTTPBody::data(body, "application/xml"), S3Signer::sha256Hex(body), stop);
  if (!response.isSuccess()) throw writeFailure(response, condition);
  // The storage may report a failed completion in the body of a 200.
  if (S3Listing::errorBody(response.body)) throw failure(response);
  return S3Listing::completedETag(response.body, response.headers.value("x-amz-request-id"));
}

void S3Client::abortMultipartUpload(std::string_view key, std::string_view uploadID,
                                    std::stop_token stop) const {
  const auto response = send("DELETE", key, {{"uploadId", std::string(uploadID)}}, {}, HTTPBody::none(),
                             S3Signer::emptyPayloadHash, stop);
  // A 404 means the upload is already gone, which is the result wanted.
  if (response.status != 404 && !response.isSuccess()) throw failure(response);
}

} // namespace velmora

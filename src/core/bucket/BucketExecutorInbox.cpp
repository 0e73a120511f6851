/*
 * Brings an inbox object into the archive by way of temporary files, and deletes one from the
 * inbox if it is still the version that was listed. Undecodable audio and refusals by the store
 * come back as results, while failures of the download or rename are thrown. Deletion removes the
 * object first and the ledger's record after it, so that a failure between the two leaves a record
 * which a later deletion clears.
 */
#include "core/bucket/BucketExecutor.h"

#include "core/audio/AudioDecodeError.h"
#include "core/foundation/AsciiCase.h"
#include "core/foundation/FileSystemError.h"
#include "core/foundation/Log.h"
#include "core/foundation/TemporaryFile.h"

#include <cerrno>
#include <cstdio>

namespace velmora {

InboxImport BucketExecutor::importInbox(const InboxObject& object, const ImportStore& store, Timestamp at,
                                        const Progress& progress) const {
  const auto id = object.id();
  std::filesystem::create_directories(temporaryDirectory);
  // Named after the recording ID, so that two inbox files never share one.
  const TemporaryFile part(temporaryDirectory / (id + ".part"));
  // With the extension "M4A" the path ends in ".m4a". The rename below gives it this name once the
  // declared check has passed.
  const TemporaryFile final(temporaryDirectory / (id + "." + asciiLowercased(object.fileExtension())));

  const auto download = get(layout.inbox(object.key), part.path(), object.file.size, progress);
  checkDeclared(download);
  if (std::rename(part.path().c_str(), final.path().c_str()) != 0) throw FileSystemError("rename", errno);

  const auto date = object.file.lastModified;
  std::optional<ImportResult> result;
  try {
    result = store.store(final.path(), id, std::string(object.name()), date, at, stop);
  } catch (const AudioDecodeError&) {
    Log::storage().info("{}: an inbox file could not be decoded", pub(id));
    return InboxImport::refused(ImportRefusal::notAudio);
  }
  if (const auto* recording = result->recording()) return InboxImport::stored(recording->manifest.id);
  const auto reason = *result->refusal();
  if (reason != ImportRefusal::alreadyInArchive) return InboxImport::refused(reason);
  // This refusal is narrowed to the recording that holds the audio; when none is found, the plain
  // refusal stands.
  if (auto holder = store.holder(final.path(), id, date, at))
    return InboxImport::alreadyThere(std::move(*holder));
  return InboxImport::refused(reason);
}

bool BucketExecutor::deleteInbox(const InboxObject& object) const {
  const auto key = layout.inbox(object.key);
  const auto forgetRecord = [&] {
    ledger->changeAndSave([&](BucketState& state) { state.inbox.erase(object.keyHash()); });
  };
  const auto current = client.head(key, stop);
  // Already gone: the record is dropped too, but the result is false because nothing was deleted
  // here.
  if (!current) {
    forgetRecord();
    return false;
  }
  // Only the version listed: a file dropped again under the same name is another file.
  if (current->etag != object.file.etag || !deleteIfUnchanged(key, current->etag)) {
    Log::storage().info("{}: its inbox file was replaced; left there", pub(object.id()));
    return false;
  }
  forgetRecord();
  Log::storage().info("{}: its file deleted from the inbox", pub(object.id()));
  return true;
}

} // namespace velmora

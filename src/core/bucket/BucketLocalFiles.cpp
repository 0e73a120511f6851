/*
 * Measures one recording's folder for comparison with its records and the storage. measure() first
 * looks at the names the manifest lists, then at further names known from records and listed
 * objects. look() does the work for a single file: it takes the stamps, then reuses the recorded
 * hash or obtains a new one. What is there but gives no hash ends as unknown, so it stays distinct
 * from a file that is absent.
 */
#include "core/bucket/BucketLocalFiles.h"

#include "core/archive/Sha256File.h"
#include "core/bucket/BucketFiles.h"
#include "core/foundation/FileStamp.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>

namespace velmora {

namespace {

// ENOTDIR means that a parent in the path is no folder, so nothing can be there either. Other
// errors, such as EACCES, prove no absence and count as present.
bool isAbsence(int code) { return code == ENOENT || code == ENOTDIR; }

// None when nothing is there; unknown when something is there that cannot be used.
struct Look {
  bool present = false;
  std::optional<LocalFile> file = std::nullopt;
};

// The names the manifest binds by hash.
std::set<std::string> boundNames(const Manifest& manifest) {
  std::set<std::string> names;
  if (manifest.audio) names.insert(manifest.audio->file);
  // Without a recorded hash there is nothing to bind the raw transcript to, so it is measured like
  // an ordinary file.
  if (manifest.transcript && manifest.transcript->transcriptSHA256)
    names.insert(manifest.transcript->rawFile);
  return names;
}

std::optional<std::string> computed(const std::filesystem::path& path) {
  try {
    return sha256File(path);
  } catch (...) {
    return std::nullopt;
  }
}

Look look(const std::filesystem::path& path, const BucketState::FileRecords& records, const std::string& name,
          VerifiedFiles* verified, const std::optional<RacyClean>& lookStarts,
          const struct stat* seen = nullptr) {
  struct stat info {};
  if (seen)
    info = *seen;
  else if (::stat(path.c_str(), &info) != 0)
    return {!isAbsence(errno)};
  if (!S_ISREG(info.st_mode)) return {true};
  LocalFile file{static_cast<std::int64_t>(info.st_size),
                 FileStamp::milliseconds(info.st_mtim),
                 {},
                 false,
                 FileIdentity::of(info)};
  auto record = records.find(name);
  // The recorded hash spares reading the file, but only if the record was settled and size, time
  // and identity all agree. With `verified` the shortcut is skipped, since matching stamps do not
  // prove unchanged content.
  if (!verified && record != records.end() && record->second.settled && record->second.size == file.size &&
      record->second.modifiedMs == file.modifiedMs && record->second.identity &&
      record->second.identity->vouchesFor(file.identity, path)) {
    file.sha256 = record->second.sha256;
    file.settled = true;
    return {true, file};
  }
  // Without `lookStarts` a newly hashed file stays unsettled; a record that keeps it so cannot
  // serve the shortcut above.
  file.settled = lookStarts && lookStarts->trusts(info);
  const auto hash = verified ? verified->sha256(path, info) : computed(path);
  if (!hash) return {true};
  file.sha256 = *hash;
  return {true, file};
}

bool isThere(const std::filesystem::path& path) {
  struct stat info {};
  // lstat does not follow links, so a dangling link still counts as something there.
  return ::lstat(path.c_str(), &info) == 0 || !isAbsence(errno);
}

} // namespace

BucketLocalFiles BucketLocalFiles::measure(const LocalRecording& recording,
                                           const BucketState::FileRecords& records,
                                           const std::map<std::string, RemoteFile>& listed,
                                           VerifiedFiles* verified,
                                           const std::optional<RacyClean>& lookStarts,
                                           const FileLooks* seen) {
  BucketLocalFiles files;
  const auto listedByManifest = BucketFiles::names(recording.manifest);
  const auto bound = verified ? boundNames(recording.manifest) : std::set<std::string>{};
  for (const auto& name : listedByManifest) {
    auto found = look(recording.dir / name, records, name, bound.contains(name) ? verified : nullptr, lookStarts,
                      seen ? seen->of(recording.dir.native(), name) : nullptr);
    if (found.file)
      files.measured[name] = *found.file;
    else if (found.present)
      files.unknown.insert(name);
  }
  auto checkUnlisted = [&](const std::string& name) {
    // These names come from records and the listing, not from the manifest, so they are checked
    // before being joined to a path. A name in both sources is visited twice; one already found to
    // be a leftover is not looked at again.
    if (!BucketFiles::isSafeName(name) ||
        std::find(listedByManifest.begin(), listedByManifest.end(), name) != listedByManifest.end() ||
        files.leftovers.contains(name))
      return;
    // A leftover needs a record, an archive name and the recorded hash. If the record says hash A
    // and the file now has hash B, it falls through to unknown.
    if (const auto record = records.find(name); record != records.end() && BucketFiles::isArchiveName(name)) {
      const auto found = look(recording.dir / name, records, name, nullptr, lookStarts);
      if (found.file && found.file->sha256 == record->second.sha256) {
        files.leftovers[name] = *found.file;
        return;
      }
    }
    if (isThere(recording.dir / name)) files.unknown.insert(name);
  };
  for (const auto& entry : records) checkUnlisted(entry.first);
  for (const auto& entry : listed) checkUnlisted(entry.first);
  return files;
}

} // namespace velmora

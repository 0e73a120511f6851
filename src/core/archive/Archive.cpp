/*
 * Finds the recording folders under a root laid out as year, month and recording, and reads their
 * manifests into an ArchiveScan. Folders are listed in name order, then readRecording takes one at
 * a time through a ManifestReader and files it as a recording, a duplicate or broken. A bad
 * manifest costs only its own folder, while a folder that exists but cannot be listed ends the
 * scan with an error. One lookup serves a whole pass, and the built-in readers reuse one buffer,
 * so manifests are read strictly one after another.
 */
#include "core/archive/Archive.h"

#include "core/archive/ArchiveError.h"
#include "core/archive/ArchiveLayout.h"
#include "core/archive/ManifestFiles.h"
#include "core/foundation/FileContents.h"
#include "core/foundation/FileDescriptor.h"
#include "core/foundation/Log.h"
#include "core/foundation/SerdeJSON.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <memory>
#include <tuple>

namespace velmora {

namespace {

// Exact length and ASCII digits only: for a count of 4, "2024" passes, "224" and "2024a" do not.
bool isDigits(std::string_view name, std::size_t count) {
  return name.size() == count &&
         std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

struct DirectoryCloser {
  void operator()(DIR* directory) const { ::closedir(directory); }
};

bool isFolderEntry(DIR* directory, const dirent& entry) {
  if (entry.d_type == DT_DIR) return true;
  // Some file systems leave the type unknown, and only then is the entry's status asked for. Links
  // are not followed, so a link to a folder does not count as one on either path.
  if (entry.d_type != DT_UNKNOWN) return false;
  struct stat status;
  return ::fstatat(::dirfd(directory), entry.d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISDIR(status.st_mode);
}

// The visible subfolders of a folder, sorted by the bytes of their names; none
// when the folder does not exist.
std::vector<FolderPath> listSubfolders(const std::filesystem::path& folder) {
  FileDescriptor descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!descriptor.isOpen()) {
    // Saved first, because the stat below may overwrite errno.
    const int code = errno;
    struct stat status;
    // When stat fails too, the folder counts as absent and gives an empty list. A path that is
    // there but does not open, such as a plain file, is an error.
    if (::stat(folder.c_str(), &status) != 0) return {};
    throw ArchiveError::fileSystem("readdir", code);
  }
  // fdopendir takes over the descriptor only on success; until the release below, `descriptor`
  // still closes it on failure.
  std::unique_ptr<DIR, DirectoryCloser> directory(::fdopendir(descriptor.get()));
  if (!directory) throw ArchiveError::fileSystem("readdir", errno);
  descriptor.release(); // closed with the stream from here on
  std::vector<std::string> names;
  // readdir returns null both at the end and on an error, and only errno tells them apart. It is
  // cleared before each call, since isFolderEntry may also have set it.
  errno = 0;
  while (const dirent* entry = ::readdir(directory.get())) {
    if (entry->d_name[0] != '.' && isFolderEntry(directory.get(), *entry)) names.emplace_back(entry->d_name);
    errno = 0;
  }
  if (errno != 0) throw ArchiveError::fileSystem("readdir", errno);
  // readdir promises no order. Sorting makes a scan repeatable, including which of two folders
  // with the same id is kept.
  std::sort(names.begin(), names.end());
  // Each path is made from its whole text at once: appending to a copy of
  // `folder` leaves spare room in every path, which a scan keeps.
  std::string prefix = folder.native();
  if (!prefix.empty() && prefix.back() != '/') prefix += '/';
  std::vector<FolderPath> folders;
  folders.reserve(names.size());
  for (const auto& name : names) folders.emplace_back(prefix + name);
  return folders;
}

std::vector<std::filesystem::path> subfoldersNamedByDigits(const std::filesystem::path& folder,
                                                           std::size_t digits) {
  std::vector<std::filesystem::path> named;
  for (const auto& subfolder : listSubfolders(folder))
    if (isDigits(subfolder.filename().native(), digits)) named.push_back(subfolder);
  return named;
}

// Leading zeros are fine, "07" gives 7; text that does not start with a number leaves 0.
int numberOf(std::string_view digits) {
  int value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return value;
}

// A year and month, ordered as they follow each other.
struct Month {
  // Declared before the month because the default comparison goes in this order: 12 of 2023 comes
  // before 1 of 2024.
  int year;
  int month;
  auto operator<=>(const Month&) const = default;
};

// A regular file of exactly `bytes` bytes.
bool hasSize(const FileStatus& file, std::uint64_t bytes) { return file.regular && file.size == bytes; }

Manifest decodeManifest(const std::string& bytes) {
  try {
    return SerdeJSON::decode<Manifest>(bytes);
  } catch (const DecodingError& failure) {
    // Corrupt data with an empty coding path concerns the text as a whole, not one field: it is
    // told as "truncated" when there are no bytes, else as a syntax error.
    if (failure.kind() == DecodingError::Kind::dataCorrupted && failure.codingPath().empty())
      throw ArchiveError::unparsableManifest(bytes.empty() ? "truncated" : "syntax error");
    throw ArchiveError::unparsableManifest("unexpected data");
  } catch (const std::exception&) {
    throw ArchiveError::unparsableManifest("syntax error");
  }
}

// Reads each manifest of a pass into `buffer`, one after another.
Archive::ManifestReader readerThrough(Archive::ManifestBytes& buffer) {
  // The reader holds a reference, so the buffer must outlive it, and each call overwrites the
  // bytes of the one before.
  return [&buffer](const FolderPath& folder, RecordingFolderLookup& lookup) {
    Archive::readManifestBytes(folder, lookup, buffer);
    return Archive::decodeManifestFile(buffer);
  };
}

void readManifestAt(const RecordingFolderLookup::Location& file, Archive::ManifestBytes& into) {
  try {
    readFileContentsAt(file.base, file.path.c_str(), FileContents::smallFileLimit, into.status, into.bytes);
  } catch (const FileSystemError& failure) {
    // An absent file gets its own error; other codes keep their number. readRecording counts both
    // as a broken folder.
    if (failure.code() == ENOENT) throw ArchiveError::missingManifest();
    throw ArchiveError::fileSystem("read", failure.code());
  }
}

void readRecording(FolderPath folder, ArchiveScan& into, const Archive::ManifestReader& read,
                   RecordingFolderLookup& lookup) {
  Archive::ReadManifest found;
  try {
    // The folder is moved from only after this call, so the handler below still has its path.
    found = read(folder, lookup);
  } catch (const ArchiveError& failure) {
    Log::archive().error("folder without a valid manifest ({}); its recording will be downloaded again",
                         failure.description());
    into.broken.push_back(std::move(folder));
    return;
  }
  auto& manifest = found.manifest;
  // One search serves twice: it finds a recording that already has this id, and otherwise gives
  // the hint for the insertion. The folder read first keeps the id.
  const auto place = into.recordings.lower_bound(manifest.id);
  if (place != into.recordings.end() && place->first == manifest.id) {
    Log::archive().error("two folders claim recording {}; ignoring the duplicate", pub(manifest.id));
    into.duplicates.push_back({manifest.id, place->second.dir, std::move(folder)});
    return;
  }
  const auto audioFile = Archive::audioFileStatus(folder, manifest, lookup);
  // A manifest without audio misses nothing. With audio of 1000 bytes, an absent file or one of
  // 999 bytes counts as missing.
  const bool filesMissing = manifest.audio && !(audioFile && hasSize(*audioFile, manifest.audio->bytes));
  // Copied for the key, as the manifest that holds it is moved into the same entry.
  auto id = manifest.id;
  // Made in its place: a manifest is large, and a scan moves thousands.
  into.recordings.emplace_hint(
      place, std::piecewise_construct, std::forward_as_tuple(std::move(id)),
      std::forward_as_tuple(std::move(folder), std::move(manifest), filesMissing, found.file, audioFile));
}

} // namespace

Archive::Archive(std::filesystem::path root, std::string timeZone)
    : root_(std::move(root)), timeZone_(std::move(timeZone)) {
  // An unknown zone is replaced rather than refused, so the archive still opens and later folder
  // paths are made with a zone name the layout can use.
  if (ArchiveLayout::isKnownTimeZone(timeZone_)) return;
  Log::archive().error("unknown time zone {}; folder names use UTC", pub(timeZone_));
  timeZone_ = "UTC";
}

// Only the digit count is checked here, so a folder "13" inside a year is listed as well; the scan
// by time range checks the month's number itself.
std::vector<std::filesystem::path> Archive::monthFolders() const {
  std::vector<std::filesystem::path> months;
  for (const auto& year : subfoldersNamedByDigits(root_, 4))
    for (auto& month : subfoldersNamedByDigits(year, 2)) months.push_back(std::move(month));
  return months;
}

void Archive::readMonth(const std::filesystem::path& monthFolder, ArchiveScan& into,
                        const ManifestReader& read, RecordingFolderLookup& lookup) const {
  for (auto& folder : listSubfolders(monthFolder)) readRecording(std::move(folder), into, read, lookup);
}

ArchiveScan Archive::scan() const {
  ManifestBytes buffer;
  return scan(recordingFolders(), readerThrough(buffer));
}

std::vector<FolderPath> Archive::recordingFolders() const {
  std::vector<FolderPath> folders;
  for (const auto& month : monthFolders())
    for (auto& folder : listSubfolders(month)) folders.push_back(std::move(folder));
  return folders;
}

// Parents come before their children: the root, then a year, then that year's months. Recording
// folders are not included.
std::vector<FolderPath> Archive::layoutFolders() const {
  std::vector<FolderPath> folders{FolderPath(root_)};
  for (const auto& year : subfoldersNamedByDigits(root_, 4)) {
    folders.emplace_back(year);
    for (auto& month : subfoldersNamedByDigits(year, 2)) folders.emplace_back(std::move(month));
  }
  return folders;
}

// Takes the list by value, so that each path can be moved into the result. Of two folders with the
// same id, the one earlier in the list is kept.
ArchiveScan Archive::scan(std::vector<FolderPath> folders, const ManifestReader& read) const {
  ArchiveScan result;
  RecordingFolderLookup lookup;
  for (auto& folder : folders) readRecording(std::move(folder), result, read, lookup);
  return result;
}

// Every month of the range is read, also those between its ends: a range of
// more than a few weeks spans months of its own.
ArchiveScan Archive::scan(Timestamp around, std::chrono::nanoseconds within) const {
  // The month is read back from the path the layout makes in the archive's time zone, so the range
  // agrees with the folder names: "2024/05/..." gives 2024 and 5.
  const auto monthOf = [&](Timestamp instant) {
    const auto path = ArchiveLayout::folderRelativePath(instant, timeZone_, 1);
    const auto slash = path.find('/');
    return Month{numberOf(path.substr(0, slash)), numberOf(path.substr(slash + 1, 2))};
  };
  auto first = monthOf(around - within);
  auto last = monthOf(around + within);
  // A negative `within` puts the ends the wrong way round.
  if (last < first) std::swap(first, last);

  ArchiveScan result;
  RecordingFolderLookup lookup;
  ManifestBytes buffer;
  const auto read = readerThrough(buffer);
  for (const auto& year : subfoldersNamedByDigits(root_, 4)) {
    const int yearNumber = numberOf(year.filename().native());
    // Checked before the months are listed, which spares reading years outside the range.
    if (yearNumber < first.year || yearNumber > last.year) continue;
    for (const auto& month : subfoldersNamedByDigits(year, 2)) {
      const Month named{yearNumber, numberOf(month.filename().native())};
      // From 12 of 2023 to 2 of 2024, the folder 2024/01 is read and 2024/03 is not. 2023/13 would
      // sort inside that range, so the month's own bounds must be checked too.
      if (named.month >= 1 && named.month <= 12 && first <= named && named <= last)
        readMonth(month, result, read, lookup);
    }
  }
  return result;
}

Manifest Archive::readManifest(const std::filesystem::path& folder) {
  return readManifestFile(folder).manifest;
}

Archive::ReadManifest Archive::readManifestFile(const std::filesystem::path& folder) {
  return decodeManifestFile(readManifestBytes(folder));
}

Archive::ManifestBytes Archive::readManifestBytes(const std::filesystem::path& folder) {
  ManifestBytes read;
  // AT_FDCWD makes a relative folder count from the working directory; an absolute one ignores it.
  readManifestAt({AT_FDCWD, (folder / Manifest::fileName).native()}, read);
  return read;
}

void Archive::readManifestBytes(const FolderPath& folder, RecordingFolderLookup& lookup,
                                ManifestBytes& into) {
  readManifestAt(lookup.locate(folder, Manifest::fileName), into);
}

Archive::ReadManifest Archive::decodeManifestFile(const ManifestBytes& read) {
  // The status comes from the read that gave the bytes, so the file is not looked up a second
  // time.
  ReadManifest decoded{decodeManifest(read.bytes), FileStatus::of(read.status)};
  // Checked after decoding, so a manifest of another version that also fails to decode is reported
  // as unparsable, not as unsupported.
  if (decoded.manifest.schemaVersion != Manifest::supportedSchemaVersion)
    throw ArchiveError::unsupportedSchema(decoded.manifest.schemaVersion);
  return decoded;
}

std::optional<FileStatus> Archive::audioFileStatus(const FolderPath& folder, const Manifest& manifest,
                                                   RecordingFolderLookup& lookup) {
  const auto name = ManifestFiles::audioName(manifest);
  // Without an audio name there is nothing to look up.
  if (!name) return std::nullopt;
  const auto audio = lookup.locate(folder, *name);
  return FileStatus::at(audio.base, audio.path.c_str());
}

bool Archive::fileHasSize(const std::filesystem::path& file, std::uint64_t bytes) {
  return hasSize(FileStatus::at(file), bytes);
}

VerifiedFiles Archive::verifiedFiles() const {
  // With no record set, the result starts empty.
  return verifiedFilesRecord ? VerifiedFiles::load(*verifiedFilesRecord) : VerifiedFiles();
}

void Archive::trash(const LocalRecording& recording, const Trash& trash) const {
  try {
    trash.move(recording.dir);
  } catch (...) {
    // Whatever the trash throws leaves here through ArchiveError::wrap, marked with the step that
    // failed.
    throw ArchiveError::wrap(std::current_exception(), "trash");
  }
}

} // namespace velmora

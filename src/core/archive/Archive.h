#pragma once

#include "core/archive/ArchiveFileSystem.h"
#include "core/archive/ArchiveScan.h"
#include "core/archive/LastLeftoverSweep.h"
#include "core/archive/LocalRecording.h"
#include "core/archive/Manifest.h"
#include "core/archive/RecordingFolderLookup.h"
#include "core/archive/StagingClaim.h"
#include "core/archive/Trash.h"
#include "core/archive/VerifiedFiles.h"
#include "core/foundation/FileStatus.h"
#include "core/foundation/Timestamp.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The archive folder: one folder per recording at YYYY/MM/leaf, each with its
// manifest. The folder on disk is the only record of which recordings exist.
// A value without state; every operation fails with ArchiveError alone (the
// filling step of createFolder excepted).
class Archive {
public:
  using FileSystem = ArchiveFileSystem;
  // Writes a recording's files into the hidden staging folder it is given.
  using FillingStep = std::function<void(const std::filesystem::path& stagingFolder)>;

  // `timeZone` is the identifier of the zone in which start times become
  // folder names, as the application hands it over ("Europe/Berlin"). An
  // identifier the calendar does not know is logged and UTC used instead:
  // folder names in the wrong zone are better than no archive at all.
  Archive(std::filesystem::path root, std::string timeZone);

  const std::filesystem::path& root() const { return root_; }
  const std::string& timeZone() const { return timeZone_; }

  // Replaceable, for tests of races and of volumes without exclusive rename.
  FileSystem fileSystem = FileSystem::live();
  // Where the record of files checked against their manifests is kept; without
  // one, every check reads the files.
  std::optional<std::filesystem::path> verifiedFilesRecord;

  // The checks of files against the hashes their manifests bind them by.
  VerifiedFiles verifiedFiles() const;

  // A manifest with what the read's own file-status call saw of its file.
  struct ReadManifest {
    Manifest manifest;
    FileStatus file;
  };
  // Reads and checks one folder's manifest, failing as readManifest does;
  // the scan's lookup finds the files of its folders.
  using ManifestReader = std::function<ReadManifest(const FolderPath& folder, RecordingFolderLookup& lookup)>;

  // Every recording folder of the archive.
  ArchiveScan scan() const;
  // The recording folders of every month, in the order a scan meets them.
  std::vector<FolderPath> recordingFolders() const;
  // The folders that hold the recording folders: the archive itself, then
  // each year and its months, in the order a scan meets them.
  std::vector<FolderPath> layoutFolders() const;
  // The scan of `folders` (as recordingFolders() lists them), each manifest through `read`.
  ArchiveScan scan(std::vector<FolderPath> folders, const ManifestReader& read) const;
  // The recording folders of every month from the month of `around - within`
  // to that of `around + within`.
  ArchiveScan scan(Timestamp around, std::chrono::nanoseconds within) const;

  // Reads and checks the manifest of one folder.
  static Manifest readManifest(const std::filesystem::path& folder);
  // The same, with the status of the manifest file as it was read.
  static ReadManifest readManifestFile(const std::filesystem::path& folder);
  // One folder's manifest file as it was read, not yet decoded.
  struct ManifestBytes {
    std::string bytes;
    // What the read's own file-status call saw of the file.
    struct stat status {};
  };
  // Reads one folder's manifest file, failing as readManifest does.
  static ManifestBytes readManifestBytes(const std::filesystem::path& folder);
  // The same, found through a pass's lookup, into the pass's one buffer.
  static void readManifestBytes(const FolderPath& folder, RecordingFolderLookup& lookup, ManifestBytes& into);
  // Decodes and checks a manifest read by readManifestBytes, failing as readManifest does.
  static ReadManifest decodeManifestFile(const ManifestBytes& read);
  // What a scan sees of the audio file the manifest names: none without an
  // audio entry or for a name that is no plain file name.
  static std::optional<FileStatus> audioFileStatus(const FolderPath& folder, const Manifest& manifest,
                                                   RecordingFolderLookup& lookup);
  // True for a regular file (links followed) of exactly `bytes` bytes.
  static bool fileHasSize(const std::filesystem::path& file, std::uint64_t bytes);

  // The folder the recording with this ID and start belongs in; touches nothing.
  std::filesystem::path folder(std::string_view id, Timestamp startAt,
                               const std::optional<std::filesystem::path>& current) const;
  // The folder the recording now has: creates it, or moves the current folder
  // there, when needed.
  std::filesystem::path ensureFolder(std::string_view id, Timestamp startAt,
                                     const std::optional<std::filesystem::path>& current) const;
  // The folder of the start minute without a usable manifest that a new
  // recording of this ID takes over, when the folder choice falls on one;
  // none when the recording gets a folder of its own.
  std::optional<std::filesystem::path> brokenFolderToTakeOver(std::string_view id, Timestamp startAt) const;
  // A new recording folder holding only the manifest; or, as below, the
  // recording an interrupted attempt left complete.
  std::filesystem::path createFolder(const Manifest& manifest) const;
  // A new recording folder with everything `fill` wrote into the staging
  // folder, its manifest included. A failure of `fill` is passed on unchanged.
  // When an interrupted attempt left this recording complete in its staging
  // folder, that folder is placed instead and `fill` is not called. With
  // `followsTitle`, the folder is placed under the suffix its manifest wants,
  // in the same move.
  std::filesystem::path createFolder(std::string_view id, Timestamp startAt, const FillingStep& fill,
                                     bool followsTitle = false) const;
  static void writeManifest(const Manifest& manifest, const std::filesystem::path& folder);
  // Renames a folder the archive named after `title`, unless the user renamed
  // it (its suffix is not `written`). Returns the folder's path afterwards.
  std::filesystem::path nameFolder(const std::filesystem::path& folder, std::string_view title,
                                   const std::optional<std::string>& written) const;
  // The manifest a staging folder holds; none when it holds no recording (the
  // manifest, written last, is missing or cannot be parsed), so that the
  // folder may be removed. Throws ArchiveError when the manifest cannot be
  // read otherwise (another schema, refused): it may belong to a recording.
  static std::optional<Manifest> stagedManifest(const std::filesystem::path& stagingFolder);
  // Staging folders left behind, by recording ID.
  std::map<std::string, std::filesystem::path> stagingFolders() const;
  // Settles the staging folders that a killed run left and no writer of this
  // process holds: one holding its recording complete is placed (removed
  // when the archive has the recording already), one without a manifest is
  // removed; one holding another recording stays. With `followsTitle`, a
  // folder placed takes the suffix its manifest wants, as in createFolder.
  void clearStagingLeftovers(bool followsTitle = false) const;
  // Clears what killed runs left in recording folders: part files of
  // downloads and temporary files of atomic writes last written before
  // `before`, and audio files the manifest no longer names once the audio it
  // names is in place. Never a file the manifest names, nor the part files and
  // audio of a recording whose manifest names no audio (being recorded, or to
  // be recovered from its part files). Manifests that lost a conflict and were
  // set aside on their way to the Trash go to the Trash.
  void clearRecordingLeftovers(Timestamp before, const Trash& trash) const;
  // The same, over the recordings of a fresh scan of this archive.
  void clearRecordingLeftovers(Timestamp before, const Trash& trash, const ArchiveScan& scanned) const;
  // The same, listing only the folders that may hold leftovers since the
  // last sweep; this one becomes the last.
  void clearRecordingLeftovers(Timestamp before, const Trash& trash, const ArchiveScan& scanned,
                               LastLeftoverSweep& last) const;

  // Moves the recording's folder to the Trash.
  void trash(const LocalRecording& recording, const Trash& trash) const;

private:
  struct Choice {
    std::filesystem::path folder;
    bool free;
  };
  struct Staged {
    std::filesystem::path monthFolder;
    std::filesystem::path stagingFolder;
    // No other writer of this process uses the folder while it is held.
    StagingClaim claim;
    // The folder holds this recording complete, left by an interrupted attempt.
    bool complete = false;
    // The year and month folders staging made, the deepest first.
    std::vector<std::filesystem::path> madeFolders = {};
  };
  struct Move {
    std::int32_t code;
    std::string_view operation;
  };

  std::filesystem::path monthFolder(Timestamp startAt) const;
  std::string identity(Timestamp startAt, int n) const;
  std::vector<std::filesystem::path> monthFolders() const;
  void readMonth(const std::filesystem::path& monthFolder, ArchiveScan& into, const ManifestReader& read,
                 RecordingFolderLookup& lookup) const;

  Choice choice(std::string_view id, Timestamp startAt,
                const std::optional<std::filesystem::path>& current) const;
  std::int32_t moveOrMake(const std::optional<std::filesystem::path>& current,
                          const std::filesystem::path& target) const;
  Staged stage(std::string_view id, Timestamp startAt) const;
  static void abandon(const Staged& staged);
  Move moveInto(const Staged& staged, const std::filesystem::path& target) const;
  bool clearLeftover(std::string_view id, const Staged& leftover) const;
  std::filesystem::path placeLeftover(std::string_view id, const Staged& leftover, Timestamp startAt,
                                      const std::optional<std::string>& suffix = std::nullopt) const;
  std::filesystem::path place(const Staged& staged, Timestamp startAt,
                              const std::optional<std::string>& suffix = std::nullopt) const;

  std::filesystem::path root_;
  std::string timeZone_;
};

} // namespace velmora

// Placing, moving and naming recording folders. Every new folder arrives by an
// exclusive rename or an exclusive mkdir, so no writer replaces another's.

#include "core/archive/Archive.h"
#include "core/archive/ArchiveError.h"
#include "core/archive/ArchiveLayout.h"
#include "core/archive/TitleText.h"
#include "core/foundation/Atomic.h"
#include "core/foundation/Log.h"
#include "core/foundation/Unicode.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>

namespace velmora {

namespace {

constexpr mode_t newFolderMode = 0777;

bool somethingExistsAt(const std::filesystem::path& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0;
}

bool isSameItem(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat first;
  struct stat second;
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// Whether what was found at the name `target` is the entry `source` of the
// same folder under a spelling that differs only in letter case, as on a
// volume that ignores case: the folder lists the source's own name and not
// the target's. Inode numbers cannot tell there: FUSE's exFAT gives each
// spelling of one folder a number of its own.
bool isSameEntryInAnotherCase(const std::vector<std::string>& namesInFolder, const std::string& source,
                              const std::string& target) {
  if (source == target || Unicode::lowercased(source) != Unicode::lowercased(target)) return false;
  const auto listed = [&](const std::string& name) {
    return std::find(namesInFolder.begin(), namesInFolder.end(), name) != namesInFolder.end();
  };
  return listed(source) && !listed(target);
}

// The path without "." and ".." steps and without a trailing separator.
std::filesystem::path standardized(const std::filesystem::path& path) {
  auto normal = path.lexically_normal();
  if (!normal.has_filename() && normal.has_parent_path()) return normal.parent_path();
  return normal;
}

bool isNameClash(std::int32_t code) { return code == EEXIST || code == ENOTEMPTY; }

std::int32_t errnoOf(int result) { return result == 0 ? 0 : errno; }

void makeFolders(const std::filesystem::path& folder, const std::string& operation) {
  std::error_code failure;
  std::filesystem::create_directories(folder, failure);
  if (failure) throw ArchiveError::fileSystem(operation, failure.value());
}

// The folders from `folder` up to the archive's root, the root left out,
// that do not exist yet; the deepest first.
std::vector<std::filesystem::path> missingFolders(const std::filesystem::path& root,
                                                  const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> missing;
  for (auto path = folder; path != root && path.has_relative_path() && !somethingExistsAt(path);
       path = path.parent_path())
    missing.push_back(path);
  return missing;
}

bool isFolder(const std::filesystem::path& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Whether the volume refused the name of `target` rather than the call
// failing otherwise: EINVAL (FAT, exFAT and NTFS drivers of the kernel),
// EILSEQ (volumes that keep names in one encoding), ENAMETOOLONG, and the
// ENOENT that FUSE's exFAT answers, which stands for a refusal only while
// the target's parent and the item moved there exist.
bool refusesName(std::int32_t code, const std::filesystem::path& target,
                 const std::optional<std::filesystem::path>& moved) {
  if (code == EINVAL || code == EILSEQ || code == ENAMETOOLONG) return true;
  return code == ENOENT && isFolder(target.parent_path()) && (!moved || somethingExistsAt(*moved));
}

// What a folder falls back to where the volume refuses its suffix: the
// suffix's portable form; for a new folder, which must be placed, then the
// start minute alone.
enum class Fallback { portable, portableThenNone };

// The suffixes a folder named after `suffix` may take, best first, each only once.
std::vector<std::optional<std::string>> suffixChoices(const std::optional<std::string>& suffix,
                                                      Fallback fallback) {
  std::vector<std::optional<std::string>> choices{suffix};
  if (!suffix) return choices;
  auto portable = TitleText::portableFolderSafe(*suffix);
  if (portable != *suffix) choices.emplace_back(portable.empty() ? std::nullopt : std::optional(portable));
  if (fallback == Fallback::portableThenNone && choices.back()) choices.emplace_back(std::nullopt);
  return choices;
}

void removeQuietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

// Only a folder whose manifest is missing or cannot be parsed may be taken
// over: a manifest of another schema (a newer version, from another
// computer) or one the system refuses to read may belong to another recording.
bool mayTakeOver(const ArchiveError& failure) {
  return failure.kind() == ArchiveError::Kind::missingManifest ||
         failure.kind() == ArchiveError::Kind::unparsableManifest;
}

// A staging folder is named after the ID, which must therefore be one plain
// folder-name component.
bool canNameFolder(std::string_view id) {
  return !id.empty() && id.find('/') == std::string_view::npos && id.find('\0') == std::string_view::npos;
}

std::optional<std::string> suffixOf(const Manifest& manifest, bool followsTitle) {
  return followsTitle ? manifest.wantedFolderSuffix() : std::nullopt;
}

} // namespace

std::filesystem::path Archive::monthFolder(Timestamp startAt) const {
  const std::filesystem::path relative = ArchiveLayout::folderRelativePath(startAt, timeZone_, 1);
  return root_ / relative.parent_path();
}

std::string Archive::identity(Timestamp startAt, int n) const {
  return std::filesystem::path(ArchiveLayout::folderRelativePath(startAt, timeZone_, n)).filename().string();
}

Archive::Choice Archive::choice(std::string_view id, Timestamp startAt,
                                const std::optional<std::filesystem::path>& current) const {
  const auto month = monthFolder(startAt);
  const auto names = fileSystem.names(month);
  const auto currentFolder = current ? std::optional(standardized(*current)) : std::nullopt;
  const bool currentExists = currentFolder && somethingExistsAt(*currentFolder);
  const auto currentName = currentFolder ? currentFolder->filename().string() : std::string();

  for (int n = 1;; ++n) {
    const auto identity = this->identity(startAt, n);
    if (currentFolder && currentFolder->parent_path() == standardized(month) &&
        ArchiveLayout::identity(currentName) == identity)
      return {*currentFolder, false};

    std::vector<std::string> candidates;
    std::copy_if(names.begin(), names.end(), std::back_inserter(candidates),
                 [&](const std::string& name) { return ArchiveLayout::identity(name) == identity; });
    if (candidates.empty()) {
      // A title suffix travels with the recording.
      const bool keepsSuffix =
          currentFolder && ArchiveLayout::isIdentity(ArchiveLayout::identity(currentName));
      const auto suffix = keepsSuffix ? ArchiveLayout::suffix(currentName) : std::nullopt;
      return {month / ArchiveLayout::leaf(identity, suffix), true};
    }
    std::sort(candidates.begin(), candidates.end());

    bool taken = false;
    std::optional<std::filesystem::path> firstBroken;
    for (const auto& candidate : candidates) {
      const auto folder = month / candidate;
      try {
        if (readManifest(folder).id == id) return {folder, false};
        taken = true;
      } catch (const ArchiveError& failure) {
        if (!mayTakeOver(failure))
          taken = true;
        else if (!firstBroken)
          firstBroken = folder;
      }
    }
    if (!taken && firstBroken && !currentExists) return {*firstBroken, false};
  }
}

std::filesystem::path Archive::folder(std::string_view id, Timestamp startAt,
                                      const std::optional<std::filesystem::path>& current) const {
  return choice(id, startAt, current).folder;
}

std::int32_t Archive::moveOrMake(const std::optional<std::filesystem::path>& current,
                                 const std::filesystem::path& target) const {
  if (!current) return errnoOf(::mkdir(target.c_str(), newFolderMode));
  return Atomic::renameWithoutReplacing(*current, target, fileSystem.renameExclusive);
}

std::optional<std::filesystem::path> Archive::brokenFolderToTakeOver(std::string_view id,
                                                                     Timestamp startAt) const {
  const auto chosen = choice(id, startAt, std::nullopt);
  if (chosen.free) return std::nullopt;
  try {
    readManifest(chosen.folder);
    return std::nullopt; // the recording's own folder
  } catch (const ArchiveError&) {
    return chosen.folder;
  }
}

std::filesystem::path Archive::ensureFolder(std::string_view id, Timestamp startAt,
                                            const std::optional<std::filesystem::path>& current) const {
  auto chosen = choice(id, startAt, current);
  while (chosen.free) {
    const bool moving = current && somethingExistsAt(*current);
    const std::string operation = moving ? "rename" : "mkdir";
    makeFolders(chosen.folder.parent_path(), operation);
    const auto result = moveOrMake(moving ? current : std::nullopt, chosen.folder);
    if (isNameClash(result)) {
      // Another writer got there first.
      chosen = choice(id, startAt, current);
      continue;
    }
    if (result != 0) throw ArchiveError::fileSystem(operation, result);
    if (moving) Log::archive().info("{}: folder moved to match the start time", pub(std::string(id)));
    return chosen.folder;
  }
  return chosen.folder;
}

Archive::Staged Archive::stage(std::string_view id, Timestamp startAt) const {
  if (!canNameFolder(id)) throw ArchiveError::io("the recording ID cannot name a folder");
  const auto month = monthFolder(startAt);
  // Appended, not "." + a temporary string, which GCC 12 at -O3 takes for
  // overlapping copies (-Wrestrict).
  const auto stagingFolder = month / std::string(".").append(id).append(".new");
  Staged staged{month, stagingFolder, StagingClaim(stagingFolder)};
  staged.madeFolders = missingFolders(root_, month);
  makeFolders(month, "mkdir");
  auto made = errnoOf(::mkdir(staged.stagingFolder.c_str(), newFolderMode));
  if (made == EEXIST) {
    staged.complete = clearLeftover(id, staged);
    if (staged.complete) return staged;
    made = errnoOf(::mkdir(staged.stagingFolder.c_str(), newFolderMode));
  }
  if (made == ENOENT) {
    // Another writer removed the month folder it had made and left empty.
    makeFolders(month, "mkdir");
    made = errnoOf(::mkdir(staged.stagingFolder.c_str(), newFolderMode));
  }
  if (made != 0) throw ArchiveError::fileSystem("mkdir", made);
  return staged;
}

// No half-made recording stays behind, nor a year or month folder that
// staging made and nothing else has come into since.
void Archive::abandon(const Staged& staged) {
  removeQuietly(staged.stagingFolder);
  for (const auto& folder : staged.madeFolders)
    if (::rmdir(folder.c_str()) != 0) break;
}

// A staging folder of this ID that no writer of this process holds was left
// by an earlier attempt that a crash or a failed clean-up interrupted; left
// alone it would make every later attempt of the recording fail. Without a
// usable manifest it holds no recording and goes; so does a recording begun
// here that never got its folder (its audio is written only once the folder
// is placed). With this recording's manifest, which is written last, it
// holds the complete recording: true, to be placed as it is. Anything else
// stays, and staging fails.
bool Archive::clearLeftover(std::string_view id, const Staged& leftover) const {
  const auto refusal = ArchiveError::fileSystem("mkdir", EEXIST);
  std::optional<Manifest> manifest;
  try {
    manifest = stagedManifest(leftover.stagingFolder);
  } catch (const ArchiveError&) {
    throw refusal;
  }
  if (manifest && manifest->id != id) throw refusal;
  if (manifest && !manifest->isUnfinishedRecording()) return true;
  removeQuietly(leftover.stagingFolder);
  Log::archive().info("{}: unfinished staging folder removed", pub(std::string(id)));
  return false;
}

std::filesystem::path Archive::placeLeftover(std::string_view id, const Staged& leftover, Timestamp startAt,
                                             const std::optional<std::string>& suffix) const {
  const auto placed = place(leftover, startAt, suffix);
  Log::archive().info("{}: staging folder of an interrupted run placed", pub(std::string(id)));
  return placed;
}

// 0 once the staging folder is the target; else the errno of the rename
// that failed. Where the volume has no exclusive rename (FUSE's exFAT), a
// look at the target and a plain rename, so that the folder is still
// placed whole or not at all: moved in pieces, a kill would split the
// recording between a folder without its manifest and the staging folder,
// which the next run would place apart from it. A folder can come between
// the look and the rename only from a writer racing for the same name, and
// is replaced only when it holds nothing.
Archive::Move Archive::moveInto(const Staged& staged, const std::filesystem::path& target) const {
  return {Atomic::renameWithoutReplacing(staged.stagingFolder, target, fileSystem.renameExclusive), "rename"};
}

std::filesystem::path Archive::place(const Staged& staged, Timestamp startAt,
                                     const std::optional<std::string>& suffix) const {
  std::filesystem::path target;
  try {
    std::set<std::string> taken;
    for (const auto& name : fileSystem.names(staged.monthFolder)) taken.insert(ArchiveLayout::identity(name));
    // Where the volume refuses the suffix, the folder takes a name it does take.
    const auto suffixes = suffixChoices(suffix, Fallback::portableThenNone);
    auto chosen = suffixes.begin();
    for (int n = 1;; ++n) {
      const auto identity = this->identity(startAt, n);
      if (taken.contains(identity)) continue;
      target = staged.monthFolder / ArchiveLayout::leaf(identity, *chosen);
      auto moved = moveInto(staged, target);
      while (refusesName(moved.code, target, staged.stagingFolder) && std::next(chosen) != suffixes.end()) {
        target = staged.monthFolder / ArchiveLayout::leaf(identity, *++chosen);
        moved = moveInto(staged, target);
      }
      if (moved.code == 0) break;
      if (isNameClash(moved.code)) continue;
      throw ArchiveError::fileSystem(std::string(moved.operation), moved.code);
    }
  } catch (...) {
    abandon(staged);
    throw;
  }
  try {
    Atomic::syncFile(staged.monthFolder);
  } catch (...) {
    throw ArchiveError::wrap(std::current_exception(), "fsync");
  }
  return target;
}

std::filesystem::path Archive::createFolder(const Manifest& manifest) const {
  const auto staged = stage(manifest.id, manifest.startAt);
  if (staged.complete) return placeLeftover(manifest.id, staged, manifest.startAt);
  try {
    writeManifest(manifest, staged.stagingFolder);
  } catch (...) {
    abandon(staged);
    throw;
  }
  return place(staged, manifest.startAt);
}

std::filesystem::path Archive::createFolder(std::string_view id, Timestamp startAt, const FillingStep& fill,
                                            bool followsTitle) const {
  const auto staged = stage(id, startAt);
  // Named after the manifest the folder holds, which for a leftover may be
  // an earlier one than the caller's.
  if (staged.complete)
    return placeLeftover(id, staged, startAt, suffixOf(readManifest(staged.stagingFolder), followsTitle));
  std::optional<std::string> suffix;
  try {
    fill(staged.stagingFolder);
    const auto filled = readManifest(staged.stagingFolder);
    if (filled.id != id) throw ArchiveError::io("the manifest belongs to another recording");
    suffix = suffixOf(filled, followsTitle);
  } catch (...) {
    abandon(staged);
    throw;
  }
  return place(staged, startAt, suffix);
}

void Archive::writeManifest(const Manifest& manifest, const std::filesystem::path& folder) {
  try {
    Atomic::write(manifest.encoded(), folder / Manifest::fileName);
  } catch (...) {
    throw ArchiveError::wrap(std::current_exception(), "write");
  }
}

std::filesystem::path Archive::nameFolder(const std::filesystem::path& folder, std::string_view title,
                                          const std::optional<std::string>& written) const {
  const auto path = standardized(folder);
  const auto name = path.filename().string();
  const auto identity = ArchiveLayout::identity(name);
  if (!ArchiveLayout::isIdentity(identity)) return folder;

  const auto current = ArchiveLayout::suffix(name);
  auto safe = TitleText::folderSafe(title);
  const auto wanted = safe.empty() ? std::nullopt : std::optional(std::move(safe));
  if (wanted == current) return folder;
  // A suffix the archive did not write was chosen by the user.
  if (current && !TitleText::standsFor(current, written)) return folder;

  // Where the volume refuses the wanted name, the folder takes the best one
  // it does take; the one it has already when that is the best.
  const auto suffixes = suffixChoices(wanted, Fallback::portable);
  for (auto suffix = suffixes.begin();; ++suffix) {
    if (*suffix == current) return folder;
    const auto target = path.parent_path() / ArchiveLayout::leaf(identity, *suffix);
    // Where the file system ignores letter case, a rename that only changes
    // case finds the folder itself at the target.
    if (somethingExistsAt(target) && !isSameItem(target, path) &&
        !isSameEntryInAnotherCase(fileSystem.names(path.parent_path()), name, target.filename().string()))
      throw ArchiveError::io("rename failed: the new folder name is taken");
    const auto failure = fileSystem.rename(path, target);
    if (failure == 0) return target;
    if (!refusesName(failure, target, path) || std::next(suffix) == suffixes.end())
      throw ArchiveError::fileSystem("rename", failure);
  }
}

void Archive::clearStagingLeftovers(bool followsTitle) const {
  const auto leftovers = stagingFolders();
  if (leftovers.empty()) return;
  const auto recordings = scan().recordings;
  for (const auto& [id, folder] : leftovers) {
    try {
      const Staged leftover{folder.parent_path(), folder, StagingClaim(folder)};
      if (!clearLeftover(id, leftover)) continue;
      if (recordings.contains(id)) {
        // Never a second folder of one recording.
        removeQuietly(folder);
        Log::archive().info("{}: staging folder of a recording already in the archive removed", pub(id));
      } else {
        const auto manifest = readManifest(folder);
        placeLeftover(id, leftover, manifest.startAt, suffixOf(manifest, followsTitle));
      }
    } catch (const ArchiveError& failure) {
      // In use by a writer of this process, or holding another recording.
      Log::archive().info("{}: staging folder left as it is ({})", pub(id), pub(failure.description()));
    }
  }
}

std::optional<Manifest> Archive::stagedManifest(const std::filesystem::path& stagingFolder) {
  try {
    return readManifest(stagingFolder);
  } catch (const ArchiveError& failure) {
    if (!mayTakeOver(failure)) throw;
    return std::nullopt;
  }
}

std::map<std::string, std::filesystem::path> Archive::stagingFolders() const {
  static constexpr std::string_view ending = ".new";
  std::map<std::string, std::filesystem::path> found;
  for (const auto& month : monthFolders()) {
    for (const auto& name : fileSystem.names(month)) {
      if (name.size() <= ending.size() + 1 || name.front() != '.' || !name.ends_with(ending)) continue;
      found[name.substr(1, name.size() - 1 - ending.size())] = month / name;
    }
  }
  return found;
}

} // namespace velmora

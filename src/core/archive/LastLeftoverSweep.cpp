#include "core/archive/LastLeftoverSweep.h"

#include <sys/stat.h>

#include <utility>

namespace velmora {

namespace {

std::optional<ino_t> inodeOf(const std::filesystem::path& folder) {
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0) return std::nullopt;
  return status.st_ino;
}

} // namespace

LastLeftoverSweep::Sweep::Sweep(LastLeftoverSweep& owner, const std::filesystem::path& root,
                                const ArchiveScan& scan)
    : lock_(owner.mutex_), owner_(owner), root_(root), started_(RacyClean::now(root)),
      rootInode_(inodeOf(root)) {
  // Another archive, the same one replaced, or a clock set back since: the
  // last sweep's times tell nothing of this one's folders.
  const auto& last = owner_.last_;
  if (last && (!started_ || !rootInode_ || last->root != root_ || last->rootInode != *rootInode_ ||
               started_->device() != last->started.device() ||
               FileStamp::nanoseconds(started_->at()) < FileStamp::nanoseconds(last->started.at())))
    owner_.last_.reset();
  // Neither is looked into by this sweep, and either may hold a recording at the next.
  for (const auto& folder : scan.broken) unclear_.insert(folder.native());
  for (const auto& duplicate : scan.duplicates) unclear_.insert(duplicate.ignored.native());
}

bool LastLeftoverSweep::Sweep::trustedSinceLast(const std::string& folder) const {
  struct stat status {};
  return ::stat(folder.c_str(), &status) == 0 && owner_.last_->started.trusts(status);
}

bool LastLeftoverSweep::Sweep::unchanged(const FolderPath& folder) {
  if (!owner_.last_ || owner_.last_->unclear.contains(folder.native())) return false;
  const auto month = folder.parent_path().native();
  auto kept = monthsUnchanged_.find(month);
  if (kept == monthsUnchanged_.end()) kept = monthsUnchanged_.emplace(month, trustedSinceLast(month)).first;
  return kept->second && trustedSinceLast(folder.native());
}

void LastLeftoverSweep::Sweep::leftUnclear(const FolderPath& folder) { unclear_.insert(folder.native()); }

void LastLeftoverSweep::Sweep::finish() {
  if (started_ && rootInode_)
    owner_.last_ = Found{root_, *rootInode_, *started_, std::move(unclear_)};
  else
    owner_.last_.reset();
}

} // namespace velmora

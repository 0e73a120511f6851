/*
 * Decides which recording folders can be passed over by comparing the archive with the record of
 * the last finished sweep. Constructing a Sweep takes the owner's mutex, loads or drops that
 * record and sums up the scan's months; unchanged then answers from the old record while
 * leftUnclear gathers the new one, and finish puts the new in the old one's place, in memory and
 * on disk. A Sweep that ends without finish leaves the file as it was. The lock lasts as long as
 * the Sweep, so a thread must let one go before it begins another.
 */
#include "core/archive/LastLeftoverSweep.h"

#include "core/foundation/Atomic.h"
#include "core/foundation/Error.h"
#include "core/foundation/FileContents.h"
#include "core/foundation/JsonReader.h"
#include "core/foundation/Log.h"
#include "core/foundation/SerdeJSON.h"
#include "core/foundation/Unicode.h"

#include <sys/stat.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace velmora {

namespace {

constexpr std::uint32_t format = 2;
// Far more than the few folders a sweep leaves unclear.
constexpr std::size_t maxFileBytes = 16 * 1024 * 1024;

// With the path and the device, the inode tells whether the archive's root is still the same
// folder. Links are followed.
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
  // Read under the lock and once per owner: later sweeps go by memory, even when the file gave
  // nothing.
  if (owner_.file_ && !owner_.fileRead_) {
    owner_.last_ = read(*owner_.file_);
    owner_.fileRead_ = true;
  }
  // Another archive, the same one replaced, or a clock set back since: the
  // last sweep's times tell nothing of this one's folders.
  const auto& last = owner_.last_;
  // An equal start still passes; only an earlier one means a clock set back. Without a start or an
  // inode for this sweep there is nothing to compare, so the record goes as well.
  if (last && (!started_ || !rootInode_ || last->root != root_ || last->rootInode != *rootInode_ ||
               started_->device() != last->started.device() ||
               FileStamp::nanoseconds(started_->at()) < FileStamp::nanoseconds(last->started.at())))
    owner_.last_.reset();
  // Neither is looked into by this sweep, and either may hold a recording at the next.
  for (const auto& folder : scan.broken) unclear_.insert(folder.native());
  for (const auto& duplicate : scan.duplicates) unclear_.insert(duplicate.ignored.native());
  // All three kinds are counted, so a folder that turns from sound to broken leaves its month's
  // sum as it was, while one that comes, goes or is renamed alters it.
  for (const auto& [id, recording] : scan.recordings) countInMonth(recording.dir.native());
  for (const auto& folder : scan.broken) countInMonth(folder.native());
  for (const auto& duplicate : scan.duplicates) countInMonth(duplicate.ignored.native());
}

// On the path's text: a scan's folders are "<root>/<year>/<month>/<name>",
// and making a path of each would cost more than the rest of a sweep that lists nothing.
void LastLeftoverSweep::Sweep::countInMonth(std::string_view folder) {
  // "/a/2024/05/x" adds the hash of "x" to the sum of "/a/2024/05". The sum may wrap around, which
  // does no harm as it is only compared for equality.
  const auto slash = folder.rfind('/');
  if (slash == std::string_view::npos) return;
  const auto name = folder.substr(slash + 1);
  // A sum, so that the order the scan met them in does not count.
  months_[std::string(folder.substr(0, slash))] += XXH3_64bits(name.data(), name.size());
}

// Needs a last record, which unchanged checks first. Both tests count: a folder replaced under its
// old name leaves the sum equal but gives the month new times.
bool LastLeftoverSweep::Sweep::monthUnchanged(const std::string& month) const {
  const auto& lastMonths = owner_.last_->months;
  const auto last = lastMonths.find(month);
  const auto now = months_.find(month);
  return last != lastMonths.end() && now != months_.end() && last->second == now->second &&
         trustedSinceLast(month);
}

// A folder that cannot be looked at counts as changed, and so gets listed.
bool LastLeftoverSweep::Sweep::trustedSinceLast(const std::string& folder) const {
  struct stat status {};
  return ::stat(folder.c_str(), &status) == 0 && owner_.last_->started.trusts(status);
}

bool LastLeftoverSweep::Sweep::unchanged(const FolderPath& folder) {
  // An unclear folder is listed again however old its times are: what was left there may have
  // become a leftover with no change to the folder.
  if (!owner_.last_ || owner_.last_->unclear.contains(folder.native())) return false;
  const std::string_view text = folder.native();
  const auto month = std::string(text.substr(0, text.rfind('/')));
  // The month's answer is worked out once per sweep and shared by its folders, which saves a
  // status call for each of them.
  auto kept = monthsUnchanged_.find(month);
  if (kept == monthsUnchanged_.end()) kept = monthsUnchanged_.emplace(month, monthUnchanged(month)).first;
  return kept->second && trustedSinceLast(folder.native());
}

void LastLeftoverSweep::Sweep::leftUnclear(const FolderPath& folder) { unclear_.insert(folder.native()); }

void LastLeftoverSweep::Sweep::finish() {
  // The sets are moved out, so this must be the sweep's last call. Without a start or an inode no
  // record is kept, and the next sweep lists every folder.
  if (started_ && rootInode_)
    owner_.last_ = Found{root_, *rootInode_, *started_, std::move(unclear_), std::move(months_)};
  else
    owner_.last_.reset();
  owner_.keep();
}

std::optional<LastLeftoverSweep::Found> LastLeftoverSweep::read(const std::filesystem::path& file) {
  try {
    const auto bytes = readFileContentsIfPresent(file, maxFileBytes);
    if (!bytes) return std::nullopt;
    const auto reader = JsonReader::parse(*bytes);
    if (reader.required<std::uint32_t>("format") != format) return std::nullopt;
    const timespec started{reader.required<std::int64_t>("started_seconds"),
                           reader.required<long>("started_nanoseconds")};
    // Nanoseconds outside 0 to 999'999'999 make no valid time to compare with, so the whole record
    // is refused.
    if (started.tv_nsec < 0 || started.tv_nsec >= 1'000'000'000) return std::nullopt;
    const auto unclear = reader.required<std::vector<std::string>>("unclear");
    return Found{
        reader.required<std::string>("root"), reader.required<ino_t>("root_inode"),
        RacyClean(reader.required<dev_t>("device"), started, reader.required<long>("file_system_type")),
        std::set<std::string>(unclear.begin(), unclear.end()),
        reader.required<std::map<std::string, std::uint64_t>>("months")};
  } catch (...) {
    Log::archive().info("the record of the last sweep for leftovers is not used: {}",
                        pub(describeError(std::current_exception())));
    return std::nullopt;
  }
}

void LastLeftoverSweep::keep() const {
  if (!file_) return;
  try {
    // All or nothing: an unclear folder dropped from the list for its name would pass as clear in
    // the next run and might not be listed.
    const auto keptWhole = [](const Found& found) {
      return Unicode::isValidUtf8(found.root.native()) &&
             std::all_of(found.unclear.begin(), found.unclear.end(), Unicode::isValidUtf8) &&
             std::all_of(found.months.begin(), found.months.end(),
                         [](const auto& month) { return Unicode::isValidUtf8(month.first); });
    };
    // Removing the file keeps an older record from being taken for the last one; that it may not
    // exist is no error here.
    if (!last_ || !keptWhole(*last_)) {
      std::filesystem::remove(*file_);
      return;
    }
    const auto& started = last_->started;
    const auto record =
        JsonObjectBuilder()
            .set("format", format)
            .set("root", last_->root.native())
            .set("root_inode", last_->rootInode)
            .set("device", started.device())
            .set("started_seconds", static_cast<std::int64_t>(started.at().tv_sec))
            .set("started_nanoseconds", started.at().tv_nsec)
            .set("file_system_type", started.fileSystemType())
            .set("unclear", std::vector<std::string>(last_->unclear.begin(), last_->unclear.end()))
            .set("months", last_->months)
            .build();
    Atomic::write(SerdeJSON::encodeCompact(record), *file_, Atomic::secretMode);
  } catch (...) {
    Log::archive().error("cannot keep the record of the last sweep for leftovers: {}",
                         pub(describeError(std::current_exception())));
  }
}

} // namespace velmora

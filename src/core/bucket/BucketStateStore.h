#pragma once

#include "core/archive/RacyClean.h"
#include "core/bucket/BucketJournal.h"
#include "core/bucket/BucketState.h"
#include "core/bucket/BucketStateRepair.h"
#include "core/bucket/BucketStateSalvage.h"
#include "core/foundation/Timestamp.h"
#include "core/settings/BucketPlace.h"

#include <sys/stat.h>

#include <array>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace velmora {

// The one way to read and write storage-state.json. A state stored for
// another place is never used: it reads as the empty state of the place asked for.
//
// The file is read whole, up to a size no real archive reaches, with the
// journal of file records written since (storage-state.journal); a larger
// one is damaged and counts as undecodable. A file that cannot be read
// now (short of descriptors or memory) is kept as it is and the load fails.
// One that cannot be read until the user acts (no permission, an I/O error,
// a link loop) is kept too, and the load fails with a BucketStateError that
// says which file and what to do. Only a file that cannot be decoded (or is
// no file at all) is logged and moved aside as the state file does; the
// state then starts again from every entry of it that still decodes, and
// notes the repair and the recordings whose records were lost.
// When it cannot be moved aside, loading still gives that state but an
// update fails rather than write over it. A journal with lines that cannot
// be decoded goes aside too, once the state holding its other lines is
// written whole.
//
// What a repair cost is noted beside the file (storage-state.repair.json)
// before the damaged file is moved aside; a load fails when it cannot be.
//
// The deletions waiting for their tombstone are also kept in a record of
// their own (storage-state.tombstones.json), written before the state file:
// a state that starts again, or is missing, takes them from there, so that
// no deletion made here is lost with the file.
//
// No lock of its own: only one job at a time writes the files.
class BucketStateStore {
public:
  // Far beyond what an archive of 100,000 recordings writes, yet refused
  // before a damaged file is read whole. A recording has at most some 32
  // files that travel (eight of its own and a sample of each speaker), each
  // with a record and, while it is sent, a sending entry; one pretty entry
  // takes under 512 bytes (a 32-byte name, the ETag, the hash, five integers
  // of 20 digits and the indentation). 100,000 x 32 x 2 x 512 bytes is 3.05
  // GiB; the lists of recording IDs (pending, written and trashed tombstones,
  // their ETags) add under 100 MB.
  static constexpr std::size_t sizeLimit = std::size_t{3584} * 1024 * 1024;

  explicit BucketStateStore(std::filesystem::path url, WallClock clock = WallClock::system());

  const std::filesystem::path& url() const { return url_; }
  // The journal of the file records written since the file (storage-state.journal).
  const std::filesystem::path& journalURL() const { return journal_.path(); }

  // Fails only when the file cannot be read, or the repair of a damaged one
  // cannot be noted; the file is then kept.
  BucketState load(const BucketPlace& place) const;
  // A state loaded, and whether the file holds just that: it was read and
  // decoded for the place, with no journal beside it.
  struct Loaded {
    BucketState state;
    bool asStored = false;
  };
  // As load().
  Loaded loadNotingStored(const BucketPlace& place) const;
  // For views that must change nothing: the state with the journal's lines
  // that can be read, or the empty state whenever the file cannot be used,
  // without a log line and without moving either aside.
  BucketState peek(const BucketPlace& place) const;
  // The same, and `file` is what the read's own file-status call saw of the
  // file; none when it or the journal could not be read.
  BucketState peek(const BucketPlace& place, std::optional<struct stat>& file) const;
  // The place the file's state belongs to; none when the file is missing,
  // cannot be read or names none.
  std::optional<BucketPlace> storedPlace() const;
  // Loads, lets the change modify the state, writes it and returns it. A failing
  // load or change writes nothing; a failing write leaves the old file.
  BucketState update(const BucketPlace& place, const std::function<void(BucketState&)>& change) const;
  // Pretty, no final line feed, mode 0600; replaces the whole file, which
  // then holds what the journal held. Returns the mark that the journal's
  // next lines carry to belong to the file written.
  std::string save(const BucketState& state) const;
  // Journals what is known of one file, after the state written with
  // `mark`; on the device when it returns. Fails with FileSystemError.
  void journal(const std::string& mark, BucketJournal::Entry entry, const std::string& id,
               const std::string& name, const std::optional<BucketState::FileRecord>& record) const;
  // What the files a load reads (the state, its journal, the record of
  // pending tombstones) were at one moment, by their stamps.
  struct Version {
    std::optional<RacyClean> at;
    // None for a file that was not there.
    std::array<std::optional<FileStamp>, 3> files;
  };
  Version version() const;
  // Whether no one wrote the files since `earlier`: they are as it saw
  // them, by stamps old enough then to show any write after. False when
  // they cannot tell.
  bool unwrittenSince(const Version& earlier) const;
  // Removes the temporary files of writes that a crash interrupted.
  void removeLeftovers() const;
  // The note of the repairs of the file for the place; an empty one when
  // there is none or it is another place's, one that says every record may
  // be lost when it cannot be decoded (logged). Fails as a load does when it
  // cannot be read now; it is then kept.
  BucketStateRepair repair(const BucketPlace& place) const;
  // Writes the note, or removes it once settled. Fails with FileSystemError.
  void saveRepair(const BucketStateRepair& repair) const;

private:
  BucketState read(const BucketPlace& place, bool forWriting, bool* asStored = nullptr) const;
  decltype(Version::files) stamps() const;
  // Writes the state file alone and returns its mark.
  std::string writeStateFile(const BucketState& state) const;
  // A journal with lines that cannot be read: the state that holds the
  // others is written whole, then the journal moved aside.
  void keepGoodLines(const BucketState& folded, std::size_t passedOver) const;
  // Starts again from what the damaged file still holds, marked as repaired.
  BucketState startAgain(const BucketPlace& place, BucketStateSalvage::Salvaged salvaged,
                         const std::exception_ptr& failure, bool forWriting) const;
  // Adds what the salvage lost to the note, marked repaired now.
  void noteRepair(const BucketPlace& place, BucketStateRepair lost) const;
  // Adds the deletions of the place that the record of pending tombstones holds.
  void addRecordedTombstones(BucketState& state, const BucketPlace& place) const;
  void savePendingTombstones(const BucketState& state) const;

  std::filesystem::path url_;
  BucketJournal journal_;
  std::filesystem::path pendingTombstones_;
  std::filesystem::path repair_;
  WallClock clock_;
};

} // namespace velmora

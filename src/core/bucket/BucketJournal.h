#pragma once

#include "core/bucket/BucketState.h"
#include "core/foundation/Timestamp.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace velmora {

// The records of files brought into step since the storage state file was
// last written: one line each, on the device before the step that made it
// goes on, so that a kill loses none of them without the whole state being
// written after every step. Each line carries the mark of the state file it
// follows; the next write of the state file holds them all and starts a new
// mark, and lines of another mark are left unread.
class BucketJournal {
public:
  // What a line tells of one file: its record now that it is in step, or
  // how it is being sent.
  enum class Entry { record, sending };

  explicit BucketJournal(std::filesystem::path path) : path_(std::move(path)) {}

  const std::filesystem::path& path() const { return path_; }

  // Appends what is known of one file (a record of none: the record is
  // gone); flushed to the device when it returns. A failed write leaves the
  // file as it was. Fails with FileSystemError.
  void append(std::string_view mark, Entry entry, const std::string& id, const std::string& name,
              const std::optional<BucketState::FileRecord>& record) const;
  // Applies the lines of `mark` to the state, in order, and changes nothing
  // on the device. A last line a kill cut short is ignored. A line that
  // cannot be decoded, or that is not what the ledger writes of one file (a
  // safe recording ID and file name; either a record, or none, or a file
  // being sent; a size of no less than 0; a hash of 64 lower-case hex
  // digits), is passed over; the others are applied all the same. Returns
  // the number of lines passed over. Fails with FileSystemError when the
  // file is there and cannot be read.
  std::size_t fold(std::string_view mark, BucketState& state) const;
  // The recordings its lines name, whatever state file they follow; the
  // lines that can be read only.
  std::set<std::string> recordingIDs() const;
  // Its records are in the state file now. Fails with FileSystemError.
  void remove() const;
  // Moves the journal aside as the state file is moved when it cannot be
  // decoded; never fails, a failure is logged.
  void setAside(const std::string& reason, Timestamp now) const;

private:
  std::filesystem::path path_;
};

} // namespace velmora

#pragma once

#include "core/bucket/BucketState.h"
#include "core/foundation/FileStamp.h"
#include "core/foundation/FileStatus.h"
#include "core/settings/BucketPlace.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace velmora {

class BucketStateStore;

// What the storage status reads of the storage state, kept so that the
// state, which records every stored file, is decoded once per change of its
// file or its journal rather than at every snapshot. The file's stamp
// (device, inode, size, modification and change times, from the read's own
// file-status call) and the journal's (from a call before the read) stand
// for their bytes only once they are older than the moment of the read by
// more than any file system's timestamp step; until then every look decodes
// the file again. Looks from several threads take turns.
class StorageStateCache {
public:
  // The size and modification time recorded for one copied file.
  struct CopiedFile {
    std::string name;
    std::int64_t size = 0;
    std::int64_t modifiedMs = 0;
  };
  // What the status reads: the inbox counts and each recording's copied files.
  struct Copies {
    std::int64_t inboxFiles = 0;
    std::int64_t inboxRefused = 0;
    std::unordered_map<std::string, std::vector<CopiedFile>> recordings;

    static Copies of(const BucketState& state);
    static std::vector<CopiedFile> filesOf(const BucketState::FileRecords& records);
    // The recording's file `name` is recorded with the file's present size and modification time.
    static bool isCopied(const std::vector<CopiedFile>& files, const std::string& name,
                         const FileStatus& file);
  };

  // What BucketStateStore::peek gives for `place`, shared with the looks
  // before while the file is unchanged.
  std::shared_ptr<const Copies> peek(const BucketStateStore& store, const BucketPlace& place);
  // The times the file was decoded since the cache was made.
  std::uint64_t decodes() const;

private:
  // The journal's stamp as it is now, FileStamp{} when there is none; none
  // when it cannot be looked at.
  static std::optional<FileStamp> journalStamp(const BucketStateStore& store);

  mutable std::mutex mutex_;
  std::filesystem::path file_;
  std::string place_;
  // Set only while the stamp stands for the bytes the copies were decoded from.
  std::optional<FileStamp> stamp_;
  FileStamp journalStamp_;
  std::shared_ptr<const Copies> copies_;
  std::uint64_t decodes_ = 0;
};

} // namespace velmora

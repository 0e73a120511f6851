#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>

namespace velmora {

struct LocalRecording;

// What the files a manifest binds by hash (the audio, the raw transcript)
// held when last read: per file its SHA-256 and what identified the file
// then (device, inode, size, modification and change times). A file whose
// identity is unchanged still holds those bytes (a write, a rename or copy
// over it, its times set back all give it a new change time), if its times
// were older than the read by more than its file system's step (RacyClean):
// one changed since is not recorded. Any other file is read again, so a file
// damaged or replaced is found however old its modification time looks, and
// an unchanged archive is not read at every sync. On a volume that numbers
// its files afresh at each mount and keeps no change time (FAT, exFAT, FUSE),
// size and modification time are all that can tell: there a change that
// keeps both goes unseen, as with git and rsync, and a remount reads nothing
// again.
//
// The record only saves work: one unreadable or damaged (it is sealed by its
// hash) counts as empty. Without a place to keep it, every file is read.
class VerifiedFiles {
public:
  VerifiedFiles() = default;
  // The record kept at `record`.
  static VerifiedFiles load(std::filesystem::path record);

  // The SHA-256 of a regular file (links followed); none when it cannot be read.
  std::optional<std::string> sha256(const std::filesystem::path& file);
  // The same, for a file whose status (links followed) the caller has just taken.
  std::optional<std::string> sha256(const std::filesystem::path& file, const struct stat& seen);
  // Whether a file that is there does not hold the bytes `sha256` names. One
  // that cannot be read does not hold them; a missing one is not looked at.
  bool differs(const std::filesystem::path& file, const std::string& sha256);
  // Whether the recording's audio is there but unlike its manifest, whatever
  // its modification time: a download or pull cut short before its manifest,
  // or audio damaged or replaced since. A change in progress that a sync
  // finishes, never audio to use as the manifest's.
  bool audioInChange(const LocalRecording& recording);

  // Keeps what a copy of this record learnt, so that copies may hash files
  // side by side on threads of their own and be saved as one.
  void learnFrom(const VerifiedFiles& copy);

  // Writes what was learnt, with what another pass wrote meanwhile; entries
  // of files changed or gone since are dropped. A failure is logged.
  void save() const;

private:
  struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    std::int64_t size = 0;
    timespec modified{};
    timespec changed{};
    bool operator==(const Identity& other) const;
    // Whether the file `file`, seen as `seen`, still is the one of this
    // identity as far as its volume tells.
    bool vouchesFor(const Identity& seen, const std::filesystem::path& file) const;
  };
  struct Entry {
    Identity identity;
    std::string sha256;
  };
  using Entries = std::unordered_map<std::string, Entry>;

  static Entries read(const std::filesystem::path& record);
  static std::optional<Identity> identityOf(const std::filesystem::path& file);
  static std::optional<Identity> identityOf(const struct stat& status);
  void removeLeftovers() const;

  std::optional<std::filesystem::path> record_;
  Entries entries_;
  bool learnt_ = false;
};

} // namespace velmora

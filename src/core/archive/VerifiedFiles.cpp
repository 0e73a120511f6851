#include "core/archive/VerifiedFiles.h"

#include "core/archive/ArchiveLayout.h"
#include "core/archive/LocalRecording.h"
#include "core/archive/RacyClean.h"

#include "core/foundation/Atomic.h"
#include "core/foundation/Digest.h"
#include "core/foundation/Error.h"
#include "core/foundation/FileContents.h"
#include "core/foundation/FileSystemError.h"
#include "core/foundation/Log.h"
#include "core/foundation/VolumeKind.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <string_view>

namespace velmora {

namespace {

// The first line of the record: its format may change only with a new one.
// Records of the first format trusted files changed a moment before they were
// read; they are read no more.
constexpr std::string_view header = "velmora verified files 2";
// The last line: this, then the SHA-256 of every byte before the line. A
// record without it, or whose bytes no longer match it, is damaged.
constexpr std::string_view sealPrefix = "end ";

// Far more than the record of the largest archive holds, about 300 bytes per
// file.
constexpr std::size_t recordLimit = 256 * 1024 * 1024;

template <typename Number> bool takeNumber(std::string_view& line, Number& into) {
  const auto space = line.find(' ');
  if (space == std::string_view::npos) return false;
  const auto field = line.substr(0, space);
  const auto [end, failure] = std::from_chars(field.data(), field.data() + field.size(), into);
  line.remove_prefix(space + 1);
  return failure == std::errc() && end == field.data() + field.size();
}

bool takeTime(std::string_view& line, timespec& into) {
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
  if (!takeNumber(line, seconds) || !takeNumber(line, nanoseconds) || nanoseconds < 0 ||
      nanoseconds > 999'999'999)
    return false;
  into = {static_cast<time_t>(seconds), static_cast<long>(nanoseconds)};
  return true;
}

std::chrono::nanoseconds sinceEpoch(const timespec& time) {
  return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

std::string seal(std::string_view body) { return std::string(sealPrefix) + Digest::sha256Hex(body) + '\n'; }

// The lines between the header and the seal; none when the record is missing,
// unreadable, of another format or damaged.
std::optional<std::string> sealedBody(const std::filesystem::path& record) {
  std::string bytes;
  try {
    bytes = readFileContents(record, recordLimit);
  } catch (const FileSystemError& failure) {
    if (failure.code() != ENOENT)
      Log::archive().error("cannot read the record of verified files ({}); files are read again",
                           pub(failure.description()));
    return std::nullopt;
  }
  const std::string_view text(bytes);
  if (!text.starts_with(header) || !text.substr(header.size()).starts_with('\n')) return std::nullopt;
  const auto sealStart = text.rfind('\n', text.size() >= 2 ? text.size() - 2 : 0);
  if (sealStart < header.size() || text.substr(sealStart + 1) != seal(text.substr(0, sealStart + 1))) {
    Log::archive().error("the record of verified files is damaged; files are read again");
    return std::nullopt;
  }
  bytes.erase(sealStart + 1);
  bytes.erase(0, header.size() + 1);
  return bytes;
}

} // namespace

bool VerifiedFiles::Identity::operator==(const Identity& other) const {
  return device == other.device && inode == other.inode && size == other.size &&
         modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
         changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
}

bool VerifiedFiles::Identity::vouchesFor(const Identity& seen, const std::filesystem::path& file) const {
  if (*this == seen) return true;
  return size == seen.size && modified.tv_sec == seen.modified.tv_sec &&
         modified.tv_nsec == seen.modified.tv_nsec && !VolumeKind::at(file).keepsFileNumbers();
}

VerifiedFiles VerifiedFiles::load(std::filesystem::path record) {
  VerifiedFiles verified;
  verified.entries_ = read(record);
  verified.record_ = std::move(record);
  return verified;
}

VerifiedFiles::Entries VerifiedFiles::read(const std::filesystem::path& record) {
  Entries entries;
  const auto body = sealedBody(record);
  if (!body) return entries;
  std::string_view lines(*body);
  while (!lines.empty()) {
    const auto end = lines.find('\n');
    if (end == std::string_view::npos) return {};
    auto rest = lines.substr(0, end);
    lines.remove_prefix(end + 1);
    Entry entry;
    const auto space = rest.find(' ');
    // A sealed record holds only lines of this form; another is a record
    // written by mistake, and none of it is trusted.
    if (space == std::string_view::npos || !Digest::isSha256Hex(rest.substr(0, space))) return {};
    entry.sha256 = std::string(rest.substr(0, space));
    rest.remove_prefix(space + 1);
    auto& identity = entry.identity;
    if (!takeNumber(rest, identity.device) || !takeNumber(rest, identity.inode) ||
        !takeNumber(rest, identity.size) || !takeTime(rest, identity.modified) ||
        !takeTime(rest, identity.changed) || rest.empty())
      return {};
    entries.insert_or_assign(std::string(rest), std::move(entry));
  }
  return entries;
}

std::optional<VerifiedFiles::Identity> VerifiedFiles::identityOf(const std::filesystem::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return std::nullopt;
  return identityOf(info);
}

std::optional<VerifiedFiles::Identity> VerifiedFiles::identityOf(const struct stat& status) {
  if (!S_ISREG(status.st_mode)) return std::nullopt;
  return Identity{status.st_dev, status.st_ino, static_cast<std::int64_t>(status.st_size), status.st_mtim,
                  status.st_ctim};
}

std::optional<std::string> VerifiedFiles::sha256(const std::filesystem::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return std::nullopt;
  return sha256(file, info);
}

std::optional<std::string> VerifiedFiles::sha256(const std::filesystem::path& file, const struct stat& seen) {
  const auto before = identityOf(seen);
  if (!before) return std::nullopt;
  const auto key = file.string();
  if (auto known = entries_.find(key);
      known != entries_.end() && known->second.identity.vouchesFor(*before, file))
    return known->second.sha256;

  // Taken before the read: a change from then on gives the file other stamps.
  const auto readStarts = RacyClean::now(file.has_parent_path() ? file.parent_path() : ".");
  std::string hash;
  try {
    hash = Digest::sha256HexOfFile(file);
  } catch (const FileSystemError&) {
    return std::nullopt;
  }
  // Kept only when the stamps can tell a later change and nothing changed
  // the file while it was read.
  if (readStarts && readStarts->trusts(before->device, before->modified, before->changed) &&
      identityOf(file) == before && key.find('\n') == std::string::npos) {
    entries_.insert_or_assign(key, Entry{*before, hash});
    learnt_ = true;
  }
  return hash;
}

bool VerifiedFiles::differs(const std::filesystem::path& file, const std::string& sha256) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR)) return false;
  const auto held = this->sha256(file);
  return !held || *held != sha256;
}

bool VerifiedFiles::audioInChange(const LocalRecording& recording) {
  const auto& audio = recording.manifest.audio;
  return audio && !recording.filesMissing && ArchiveLayout::isPlainFileName(audio->file) &&
         differs(recording.dir / audio->file, audio->sha256);
}

void VerifiedFiles::learnFrom(const VerifiedFiles& copy) {
  if (!copy.learnt_) return;
  for (const auto& [path, entry] : copy.entries_) entries_.insert_or_assign(path, entry);
  learnt_ = true;
}

void VerifiedFiles::save() const {
  if (!record_ || !learnt_) return;
  auto entries = read(*record_);
  for (const auto& [path, entry] : entries_) entries.insert_or_assign(path, entry);
  std::string bytes(header);
  bytes += '\n';
  for (const auto& [path, entry] : entries) {
    if (const auto seen = identityOf(path); !seen || !entry.identity.vouchesFor(*seen, path)) continue;
    const auto& id = entry.identity;
    bytes += entry.sha256 + ' ' + std::to_string(id.device) + ' ' + std::to_string(id.inode) + ' ' +
             std::to_string(id.size) + ' ' + std::to_string(id.modified.tv_sec) + ' ' +
             std::to_string(id.modified.tv_nsec) + ' ' + std::to_string(id.changed.tv_sec) + ' ' +
             std::to_string(id.changed.tv_nsec) + ' ' + path + '\n';
  }
  bytes += seal(bytes);
  removeLeftovers();
  try {
    Atomic::write(bytes, *record_, Atomic::secretMode);
  } catch (...) {
    Log::archive().error("cannot keep the record of verified files: {}",
                         pub(describeError(std::current_exception())));
  }
}

// Temporary files of writes a kill cut short; not one another pass may be
// writing at this moment.
void VerifiedFiles::removeLeftovers() const {
  const auto name = record_->filename().string();
  const auto before = std::chrono::system_clock::now().time_since_epoch() - std::chrono::minutes(1);
  std::error_code failure;
  for (const auto& entry : std::filesystem::directory_iterator(record_->parent_path(), failure)) {
    struct stat info {};
    if (Atomic::isTemporaryNameOf(entry.path().filename().string(), name) &&
        ::lstat(entry.path().c_str(), &info) == 0 && sinceEpoch(info.st_mtim) < before)
      ::unlink(entry.path().c_str());
  }
}

} // namespace velmora

#include "core/bucket/BucketJournal.h"

#include "core/bucket/BucketFiles.h"
#include "core/foundation/Atomic.h"
#include "core/foundation/Digest.h"
#include "core/foundation/Error.h"
#include "core/foundation/FileContents.h"
#include "core/foundation/FileSystemError.h"
#include "core/foundation/JsonEncoding.h"
#include "core/foundation/JsonReader.h"
#include "core/foundation/JsonWriter.h"
#include "core/foundation/Log.h"
#include "core/settings/StateStore.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace velmora {

namespace {

// Millions of file records: more than one phase of any real archive writes.
constexpr std::size_t journalLimit = std::size_t{1024} * 1024 * 1024;

std::string line(std::string_view mark, BucketJournal::Entry entry, const std::string& id,
                 const std::string& name, const std::optional<BucketState::FileRecord>& record) {
  std::string text;
  JsonWriter::write(JsonObjectBuilder()
                        .set("mark", std::string(mark))
                        .set("id", id)
                        .set("name", name)
                        .set(entry == BucketJournal::Entry::record ? "record" : "sending", record)
                        .build(),
                    JsonWriter::Form::compact, 0, text);
  text.push_back('\n');
  return text;
}

// Only what the ledger writes: anything else, taken in, would stand for a
// file that was never in step, or drop the record of one that is.
void checkRecord(const JsonReader& line, const BucketState::FileRecord& record) {
  if (record.size < 0) line.fail("a negative size");
  if (!Digest::isSha256Hex(record.sha256)) line.fail("a hash that is not 64 lower-case hex digits");
}

// Applies one line of `mark`; a line of another mark is left. Fails as
// corrupt data when the line is not one the ledger writes.
void apply(std::string_view text, std::string_view mark, BucketState& state) {
  const auto line = JsonReader::parse(text);
  if (line.required<std::string>("mark") != mark) return;
  const auto id = line.required<std::string>("id");
  const auto name = line.required<std::string>("name");
  if (!BucketFiles::isSafeID(id) || !BucketFiles::isSafeName(name))
    line.fail("an unsafe recording ID or file name");
  const bool sending = line.contains("sending");
  if (sending == line.contains("record")) line.fail("neither a record nor a file being sent, or both");
  if (sending) {
    const auto sent = line.required<BucketState::FileRecord>("sending");
    checkRecord(line, sent);
    state.send(id, name, sent);
    return;
  }
  const auto record = line.optional<BucketState::FileRecord>("record");
  if (record) checkRecord(line, *record);
  state.recordInStep(id, name, record);
}

// Closes the descriptor whatever happens.
struct Descriptor {
  int fd;
  ~Descriptor() { ::close(fd); }
};

} // namespace

void BucketJournal::append(std::string_view mark, Entry entry, const std::string& id, const std::string& name,
                           const std::optional<BucketState::FileRecord>& record) const {
  const auto text = line(mark, entry, id, name, record);
  const Descriptor file{::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)};
  if (file.fd < 0) throw FileSystemError("open", errno);
  struct stat status {};
  if (::fstat(file.fd, &status) != 0) throw FileSystemError("fstat", errno);
  const auto failed = [&](const char* operation) {
    const auto code = errno;
    // No piece of a line stays behind for the next one to follow.
    if (::ftruncate(file.fd, status.st_size) != 0)
      Log::storage().error("storage journal {} cannot be cut back after a failed write",
                           priv(path_.string()));
    throw FileSystemError(operation, code);
  };
  for (std::size_t written = 0; written < text.size();) {
    const auto count = ::write(file.fd, text.data() + written, text.size() - written);
    if (count < 0) {
      if (errno == EINTR) continue;
      failed("write");
    }
    written += static_cast<std::size_t>(count);
  }
  if (::fdatasync(file.fd) != 0) failed("fdatasync");
  // A new file lasts only once its folder's entry is on the device too.
  if (status.st_size == 0) Atomic::syncDirectory(path_.parent_path());
}

namespace {

// Calls `each` with every whole line; returns how many it failed on. A last
// line without its line feed is one a kill cut short: never looked at.
template <typename Each> std::size_t eachLine(const std::string& text, const Each& each) {
  std::size_t passedOver = 0;
  std::size_t start = 0;
  for (auto end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start)) {
    try {
      each(std::string_view(text).substr(start, end - start));
    } catch (const std::bad_alloc&) {
      throw;
    } catch (...) {
      passedOver += 1;
    }
  }
  return passedOver;
}

} // namespace

std::size_t BucketJournal::fold(std::string_view mark, BucketState& state) const {
  const auto text = readFileContentsIfPresent(path_, journalLimit);
  if (!text) return 0;
  return eachLine(*text, [&](std::string_view line) { apply(line, mark, state); });
}

std::set<std::string> BucketJournal::recordingIDs() const {
  std::set<std::string> ids;
  try {
    const auto text = readFileContentsIfPresent(path_, journalLimit);
    if (!text) return ids;
    eachLine(*text, [&](std::string_view line) {
      const auto id = JsonReader::parse(line).required<std::string>("id");
      if (BucketFiles::isSafeID(id)) ids.insert(id);
    });
  } catch (const FileSystemError&) {
    // Nothing more can be told of it.
  }
  return ids;
}

void BucketJournal::setAside(const std::string& reason, Timestamp now) const {
  try {
    const auto aside = StateStore::moveAside(path_, now);
    Log::storage().error("storage journal {} cannot be read whole ({}); moved it aside to {}",
                         priv(path_.string()), pub(reason), pub(aside.filename().string()));
  } catch (...) {
    Log::storage().error("storage journal {} cannot be read whole ({}) and cannot be moved aside: {}",
                         priv(path_.string()), pub(reason), describeError(std::current_exception()));
  }
}

void BucketJournal::remove() const {
  if (::unlink(path_.c_str()) != 0 && errno != ENOENT) throw FileSystemError("unlink", errno);
}

} // namespace velmora

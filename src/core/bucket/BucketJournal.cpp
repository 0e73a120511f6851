#include "core/bucket/BucketJournal.h"

#include "core/foundation/Atomic.h"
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
                    false, 0, text);
  text.push_back('\n');
  return text;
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

void BucketJournal::replay(std::string_view mark, BucketState& state, Timestamp now) const {
  std::optional<std::string> text;
  try {
    text = readFileContentsIfPresent(path_, journalLimit);
  } catch (const FileSystemError& error) {
    if (!neverReads(error.code())) throw;
    setAside(error.description(), now);
    return;
  }
  if (!text) return;
  std::size_t undecodable = 0;
  std::size_t start = 0;
  // A last line without its line feed is one a kill cut short: never applied.
  for (auto end = text->find('\n'); end != std::string::npos;
       start = end + 1, end = text->find('\n', start)) {
    try {
      const auto reader = JsonReader::parse(std::string_view(*text).substr(start, end - start));
      if (reader.required<std::string>("mark") != mark) continue;
      const auto id = reader.required<std::string>("id");
      const auto name = reader.required<std::string>("name");
      if (const auto sent = reader.optional<BucketState::FileRecord>("sending"))
        state.send(id, name, sent);
      else
        state.recordInStep(id, name, reader.optional<BucketState::FileRecord>("record"));
    } catch (const std::bad_alloc&) {
      throw;
    } catch (...) {
      undecodable += 1;
    }
  }
  if (undecodable > 0) setAside(fmt::format("{} lines cannot be decoded", undecodable), now);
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

#include "core/bucket/BucketStateStore.h"

#include "core/foundation/Atomic.h"
#include "core/foundation/ContextError.h"
#include "core/foundation/FileContents.h"
#include "core/foundation/FileSystemError.h"
#include "core/foundation/Log.h"
#include "core/foundation/SerdeJSON.h"

#include <cerrno>
#include <limits>
#include <new>

namespace velmora {

namespace {

// No size an archive can reach is refused: the file is read whole.
constexpr auto noSizeLimit = std::numeric_limits<std::size_t>::max();

// A folder or another kind of file stands where the file should be: it will
// never read, unlike a file that cannot be read at this moment.
bool isNoFile(int code) { return code == EISDIR || code == EINVAL; }

} // namespace

BucketStateStore::BucketStateStore(std::filesystem::path url, StateStore appState, WallClock clock)
    : url_(std::move(url)), appState_(std::move(appState)), clock_(std::move(clock)) {}

BucketState BucketStateStore::load(const BucketPlace& place) const { return read(place, false); }

BucketState BucketStateStore::peek(const BucketPlace& place) const {
  std::optional<struct stat> file;
  return peek(place, file);
}

BucketState BucketStateStore::peek(const BucketPlace& place, std::optional<struct stat>& file) const {
  file.reset();
  try {
    struct stat status {};
    const auto bytes = readFileContents(url_, noSizeLimit, status);
    file = status;
    auto state = SerdeJSON::decode<BucketState>(bytes);
    if (state.place == place.fingerprint) return state;
  } catch (...) {
  }
  return BucketState::empty(place);
}

BucketState BucketStateStore::update(const BucketPlace& place,
                                     const std::function<void(BucketState&)>& change) const {
  auto state = read(place, true);
  change(state);
  save(state);
  return state;
}

void BucketStateStore::save(const BucketState& state) const {
  Atomic::write(SerdeJSON::encodePretty(state, false), url_, Atomic::secretMode);
}

void BucketStateStore::removeLeftovers() const {
  const auto prefix = "." + url_.filename().string() + ".tmp-";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(url_.parent_path(), error)) {
    const auto name = entry.path().filename().string();
    if (!name.starts_with(prefix) || !Atomic::isTemporaryName(name)) continue;
    std::error_code removal;
    std::filesystem::remove(entry.path(), removal);
    if (!removal)
      Log::storage().info("temporary storage state file {} of an interrupted write removed", pub(name));
  }
}

BucketState BucketStateStore::read(const BucketPlace& place, bool forWriting) const {
  std::string bytes;
  try {
    bytes = readFileContents(url_, noSizeLimit);
  } catch (const FileSystemError& error) {
    if (error.code() == ENOENT) return BucketState::empty(place);
    if (isNoFile(error.code())) return startAgain(place, {}, std::current_exception(), forWriting);
    Log::storage().error("storage state file {} cannot be read now: {}", priv(url_.string()),
                         error.description());
    throw ContextError("cannot read the storage state now", std::current_exception());
  }
  BucketState state;
  try {
    state = SerdeJSON::decode<BucketState>(bytes);
  } catch (const std::bad_alloc&) {
    // Short of memory, not a broken file: keep it where it is.
    throw;
  } catch (...) {
    return startAgain(place, bytes, std::current_exception(), forWriting);
  }
  if (state.place != place.fingerprint) return BucketState::empty(place);
  return state;
}

BucketState BucketStateStore::startAgain(const BucketPlace& place, const std::string& bytes,
                                         const std::exception_ptr& failure, bool forWriting) const {
  auto state = BucketState::salvage(bytes, place);
  const auto kept = state.pendingTombstones.size();
  // A deletion state.json still remembers may be one whose tombstone was lost with the file.
  for (const auto& [id, at] : appState_.load().deleted) state.pendingTombstones.try_emplace(id, at);
  const auto reason = describeError(failure);
  try {
    auto aside = StateStore::moveAside(url_, clock_.now());
    Log::storage().error("storage state file {} cannot be decoded ({}); moved it aside to {}; {} pending "
                         "tombstones kept, {} added from the deleted recordings",
                         priv(url_.string()), reason, pub(aside.filename().string()), pub(kept),
                         pub(state.pendingTombstones.size() - kept));
  } catch (...) {
    Log::storage().error("storage state file {} cannot be decoded ({}) and cannot be moved aside: {}",
                         priv(url_.string()), reason, describeError(std::current_exception()));
    if (forWriting)
      throw ContextError("cannot keep the undecodable storage state file", std::current_exception());
    return state;
  }
  try {
    save(state);
  } catch (...) {
    Log::storage().error("the storage state started again cannot be written: {}",
                         describeError(std::current_exception()));
  }
  return state;
}

} // namespace velmora

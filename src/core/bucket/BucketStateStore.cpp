#include "core/bucket/BucketStateStore.h"

#include "core/foundation/Atomic.h"
#include "core/foundation/ContextError.h"
#include "core/foundation/FileContents.h"
#include "core/foundation/FileSystemError.h"
#include "core/foundation/Log.h"
#include "core/foundation/SerdeJSON.h"

#include <cerrno>

namespace velmora {

BucketStateStore::BucketStateStore(std::filesystem::path url, StateStore appState, WallClock clock)
    : url_(std::move(url)), appState_(std::move(appState)), clock_(std::move(clock)) {}

BucketState BucketStateStore::load(const BucketPlace& place) const { return read(place, false); }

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

BucketState BucketStateStore::read(const BucketPlace& place, bool forWriting) const {
  BucketState state;
  try {
    state = SerdeJSON::decode<BucketState>(readFileContents(url_, FileContents::stateFileLimit));
  } catch (const FileSystemError& error) {
    if (error.code() == ENOENT) return BucketState::empty(place);
    return startAgain(place, std::current_exception(), forWriting);
  } catch (...) {
    return startAgain(place, std::current_exception(), forWriting);
  }
  if (state.place != place.fingerprint) return BucketState::empty(place);
  return state;
}

BucketState BucketStateStore::startAgain(const BucketPlace& place, const std::exception_ptr& failure,
                                         bool forWriting) const {
  auto state = BucketState::empty(place);
  state.pendingTombstones = appState_.load().deleted;
  const auto reason = describeError(failure);
  try {
    auto aside = StateStore::moveAside(url_, clock_.now());
    Log::storage().error("storage state file {} is unreadable ({}); moved it aside to {}; {} pending "
                         "tombstones rebuilt from the deleted recordings",
                         priv(url_.string()), reason, pub(aside.filename().string()),
                         pub(state.pendingTombstones.size()));
  } catch (...) {
    Log::storage().error("storage state file {} is unreadable ({}) and cannot be moved aside: {}",
                         priv(url_.string()), reason, describeError(std::current_exception()));
    if (forWriting)
      throw ContextError("cannot keep the unreadable storage state file", std::current_exception());
    return state;
  }
  try {
    save(state);
  } catch (...) {
    Log::storage().error("the rebuilt storage state cannot be written: {}",
                         describeError(std::current_exception()));
  }
  return state;
}

} // namespace velmora

#include "core/settings/StateStore.h"

#include "core/foundation/Atomic.h"
#include "core/foundation/ContextError.h"
#include "core/foundation/FileContents.h"
#include "core/foundation/FileSystemError.h"
#include "core/foundation/Log.h"
#include "core/foundation/SerdeJSON.h"

#include <cerrno>
#include <mutex>
#include <new>

namespace velmora {

namespace {

// One lock for every store of the process. Recursive, so that a change that
// only loads the state does not deadlock; an update inside a change would
// still lose the inner write and must not be made.
std::recursive_mutex& stateFileLock() {
  static std::recursive_mutex lock;
  return lock;
}

// "20250301T142233Z": the RFC 3339 text without separators and fraction.
std::string compactUtcTime(const Timestamp& time) {
  std::string compact;
  for (char c : time.rfc3339()) {
    if (c == '.' || c == 'Z') break;
    if (c != '-' && c != ':') compact += c;
  }
  return compact + "Z";
}

} // namespace

StateStore::StateStore(std::filesystem::path url, WallClock clock, Reader reader)
    : url_(std::move(url)), clock_(std::move(clock)), reader_(std::move(reader)) {}

StateStore::Reader StateStore::defaultReader() {
  // Missing before the first change of a new installation: that costs no error.
  return [](const std::filesystem::path& path) {
    return readFileContentsIfPresent(path, FileContents::stateFileLimit);
  };
}

AppState StateStore::load() const { return loadIfReadable().value_or(AppState()); }

std::optional<AppState> StateStore::loadIfReadable() const {
  std::lock_guard guard(stateFileLock());
  return read(false);
}

AppState StateStore::loadForUpdate() const {
  std::lock_guard guard(stateFileLock());
  return read(true).value_or(AppState());
}

AppState StateStore::peek() const {
  try {
    const auto bytes = reader_(url_);
    return bytes ? SerdeJSON::decode<AppState>(*bytes) : AppState();
  } catch (...) {
    return AppState();
  }
}

AppState StateStore::update(const std::function<void(AppState&)>& change) const {
  std::lock_guard guard(stateFileLock());
  auto state = read(true).value_or(AppState());
  change(state);
  return SerdeJSON::decode<AppState>(write(state));
}

void StateStore::save(const AppState& state) const {
  std::lock_guard guard(stateFileLock());
  write(state);
}

std::optional<AppState> StateStore::read(bool forWriting) const {
  std::optional<std::string> bytes;
  try {
    bytes = reader_(url_);
  } catch (const FileSystemError& error) {
    // Only a file that will never read goes aside: one that cannot be read
    // now (an I/O error, no descriptors or memory left) may still hold
    // what a later sync needs.
    if (neverReads(error.code()))
      setAside(std::current_exception(), forWriting);
    else
      readLater(std::current_exception(), forWriting);
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    readLater(std::current_exception(), forWriting);
    return std::nullopt;
  }
  if (!bytes) return AppState();
  try {
    return SerdeJSON::decode<AppState>(*bytes);
  } catch (const std::bad_alloc&) {
    // Short of memory, not a broken file: keep it where it is.
    readLater(std::current_exception(), forWriting);
  } catch (...) {
    setAside(std::current_exception(), forWriting);
  }
  return std::nullopt;
}

void StateStore::readLater(const std::exception_ptr& failure, bool forWriting) const {
  Log::state().error("state file {} cannot be read now: {}", priv(url_.string()), describeError(failure));
  if (forWriting) throw ContextError("cannot read the state file", failure);
}

void StateStore::setAside(const std::exception_ptr& failure, bool forWriting) const {
  auto reason = describeError(failure);
  try {
    auto aside = moveAside(url_, clock_.now());
    Log::state().error("state file {} is unreadable ({}); moved it aside to {}", priv(url_.string()), reason,
                       pub(aside.filename().string()));
  } catch (...) {
    Log::state().error("state file {} is unreadable ({}) and cannot be moved aside: {}", priv(url_.string()),
                       reason, describeError(std::current_exception()));
    if (forWriting) throw ContextError("cannot keep the unreadable state file", std::current_exception());
  }
}

std::filesystem::path StateStore::moveAside(const std::filesystem::path& file, const Timestamp& now) {
  auto base = file.string() + ".unreadable-" + compactUtcTime(now);
  for (int attempt = 1;; ++attempt) {
    auto aside = attempt == 1 ? base : base + "-" + std::to_string(attempt);
    const auto result = Atomic::renameWithoutReplacing(file, aside);
    if (result == 0) return aside;
    if (result != EEXIST || attempt >= 100) throw FileSystemError("rename", result);
  }
}

std::string StateStore::write(const AppState& state) const {
  auto bytes = SerdeJSON::encodePretty(state);
  Atomic::write(bytes, url_, Atomic::secretMode);
  return bytes;
}

} // namespace velmora

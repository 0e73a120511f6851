#pragma once

#include "core/foundation/Timestamp.h"
#include "core/settings/AppState.h"

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace velmora {

// The one way to read and write state.json. Keeps nothing but the file's
// location: every read goes to the disk, every change rewrites the whole file.
//
// A missing file reads as the default state. A file that exists but cannot
// be read or decoded is never written over: it is logged and moved aside to
// "<name>.unreadable-<UTC time>" beside it before the default state is used.
// When the process is short of file descriptors or memory the file is left
// alone: loading gives the default state and an update fails.
// Within the process every load, update and save runs under one lock, so
// read-modify-write cycles never interleave.
class StateStore {
public:
  // Reads a file's whole bytes, none when it is missing; fails as readFileContents does.
  using Reader = std::function<std::optional<std::string>(const std::filesystem::path&)>;

  // `reader` stands in for the disk in tests of failing reads.
  explicit StateStore(std::filesystem::path url, WallClock clock = WallClock::system(),
                      Reader reader = defaultReader());

  const std::filesystem::path& url() const { return url_; }

  // Never fails: whenever the file cannot be used the default state is returned.
  AppState load() const;
  // Like load, but none when the file exists and cannot be used now, so that
  // a caller can tell "nothing remembered" from "cannot tell what is".
  std::optional<AppState> loadIfReadable() const;
  // For a reader that writes back later: fails where update() would, when
  // the file cannot be read now or is broken and cannot be moved aside.
  AppState loadForUpdate() const;
  // For views that must change nothing: the default state whenever the file
  // cannot be used, without a log line and without moving the file aside.
  AppState peek() const;
  // Reads, lets the change modify the state, writes it back (pretty, no final
  // line feed, mode 0600) and returns what was written, read back from the
  // bytes (a value the file has no form for is as a later load gives it). A failing change
  // writes nothing. When the file cannot be read now, or is broken and cannot
  // be moved aside, the update fails rather than write over it. The change
  // must not use the store itself.
  AppState update(const std::function<void(AppState&)>& change) const;
  // Writes the state over the file, whatever it held.
  void save(const AppState& state) const;

  static Reader defaultReader();

  // Renames an unreadable file to "<name>.unreadable-<UTC time>" beside it
  // (with "-2", "-3", ... when taken) and returns the new path; fails with
  // FileSystemError. Shared with the other stores of private state.
  static std::filesystem::path moveAside(const std::filesystem::path& file, const Timestamp& now);

private:
  // None when the file exists but cannot be used; for writing, a file that
  // must be kept where it is fails the read instead.
  std::optional<AppState> read(bool forWriting) const;
  void readLater(const std::exception_ptr& failure, bool forWriting) const;
  void setAside(const std::exception_ptr& failure, bool forWriting) const;
  std::string write(const AppState& state) const;

  std::filesystem::path url_;
  WallClock clock_;
  Reader reader_;
};

} // namespace velmora

/*
 * Searches up to three Trash folders for items that came from within a given folder. itemsFrom
 * settles the folder's two spellings and the top of its mount; addItems then walks each "info"
 * directory, and itemOf turns one information file into an item by way of originalPath and
 * unescaped. An information file that cannot be used is passed over, while a directory that exists
 * and cannot be listed makes the whole answer none, so "nothing there" and "not known" stay apart.
 */
#include "core/archive/FreedesktopTrash.h"

#include "core/archive/GioLibrary.h"
#include "core/foundation/FileContents.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace velmora {

namespace {

// Far beyond the few lines GIO writes.
constexpr std::size_t infoLimit = 64 * 1024;
constexpr std::string_view infoExtension = ".trashinfo";

int hexDigit(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

// GIO escapes the path as a URI's: "%" and two hex digits per byte.
std::optional<std::string> unescaped(std::string_view text) {
  std::string bytes;
  for (std::size_t index = 0; index < text.size(); ++index) {
    if (text[index] != '%') {
      bytes += text[index];
      continue;
    }
    // Both digits must be there: for a text ending in "%4", index + 2 equals the size and the text
    // is refused rather than read past its end. "%C3" gives 12 * 16 + 3, the byte 195.
    if (index + 2 >= text.size()) return std::nullopt;
    const int high = hexDigit(text[index + 1]);
    const int low = hexDigit(text[index + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes += static_cast<char>(high * 16 + low);
    index += 2;
  }
  return bytes;
}

// The folder at the top of the mount that holds `folder`: the last one up
// the path on the same device.
std::filesystem::path mountTop(const std::filesystem::path& folder) {
  struct stat own {};
  auto top = folder;
  // A folder that cannot be looked at gives an empty path, which itemsFrom takes as no mount to
  // search.
  if (::stat(top.c_str(), &own) != 0) return {};
  // Stops at "/" too, which has no relative path and is its own parent. With a volume mounted at
  // /mnt/disk, the climb from /mnt/disk/a/b ends at /mnt/disk, as /mnt is on another device.
  while (top.has_relative_path()) {
    const auto parent = top.parent_path();
    struct stat above {};
    if (::stat(parent.c_str(), &above) != 0 || above.st_dev != own.st_dev) break;
    top = parent;
  }
  return top;
}

bool liesIn(const std::filesystem::path& path, const std::filesystem::path& folder) {
  // On the text alone: from "/a", "/a/b" is "b" and lies within, while "/a" itself is "." and
  // "/ab" is "../ab", so neither counts.
  const auto relative = path.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != ".." && *relative.begin() != ".";
}

// The folder as named, and as it is once its links are followed: GIO keeps
// the path it was given.
struct Folder {
  std::filesystem::path named;
  std::filesystem::path resolved;

  bool holds(const std::filesystem::path& path) const {
    // The text is compared first, and the disk is asked only when that fails. The item has left
    // its old path, so the canonical form must be the weak one, which follows the part that still
    // exists and keeps the rest.
    if (liesIn(path, named) || liesIn(path, resolved)) return true;
    std::error_code error;
    const auto followed = std::filesystem::weakly_canonical(path, error);
    return !error && liesIn(followed, resolved);
  }
};

// The item of one information file when it came from within `folder`.
std::optional<Trash::Item> itemOf(const std::filesystem::path& infoFile, const std::filesystem::path& trash,
                                  const std::filesystem::path& top, const Folder& folder) {
  const auto name = infoFile.filename().string();
  // "a.txt.trashinfo" stands for "files/a.txt"; a bare ".trashinfo" would leave no name and is
  // passed over.
  if (name.size() <= infoExtension.size() || !name.ends_with(infoExtension)) return std::nullopt;
  std::optional<std::string> info;
  try {
    info = readFileContentsIfPresent(infoFile, infoLimit);
  } catch (...) {
    return std::nullopt;
  }
  if (!info) return std::nullopt;
  const auto original = FreedesktopTrash::originalPath(*info, top);
  if (!original || !folder.holds(original->lexically_normal())) return std::nullopt;
  return Trash::Item{original->lexically_normal(),
                     trash / "files" / name.substr(0, name.size() - infoExtension.size())};
}

// The items of one Trash folder from within `folder`; false when it exists
// and cannot be read.
bool addItems(const std::filesystem::path& trash, const std::filesystem::path& top, const Folder& folder,
              std::vector<Trash::Item>& items) {
  std::error_code error;
  std::filesystem::directory_iterator infos(trash / "info", error);
  // A Trash folder that was never made holds nothing, which counts as read.
  if (error) return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
  for (const auto end = std::filesystem::directory_iterator(); infos != end; infos.increment(error)) {
    if (auto item = itemOf(infos->path(), trash, top, folder)) items.push_back(std::move(*item));
  }
  // A failed increment turns the iterator into the end one, so the loop stops as if done and only
  // the error tells a walk cut short.
  return !error;
}

} // namespace

std::optional<std::filesystem::path> FreedesktopTrash::originalPath(std::string_view info,
                                                                    const std::filesystem::path& top) {
  constexpr std::string_view key = "Path=";
  std::size_t start = 0;
  while (start < info.size()) {
    auto end = info.find('\n', start);
    if (end == std::string_view::npos) end = info.size();
    auto line = info.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    start = end + 1;
    if (!line.starts_with(key)) continue;
    // The first "Path=" line decides: if it is empty or badly escaped, the answer is none and no
    // later line is tried.
    const auto path = unescaped(line.substr(key.size()));
    if (!path || path->empty()) return std::nullopt;
    const std::filesystem::path named(*path);
    return named.is_absolute() ? named : top / named;
  }
  return std::nullopt;
}

std::optional<std::vector<Trash::Item>> FreedesktopTrash::itemsFrom(const std::filesystem::path& folder) {
  std::error_code error;
  Folder within{std::filesystem::absolute(folder, error).lexically_normal(), {}};
  if (!error) within.resolved = std::filesystem::weakly_canonical(within.named, error);
  if (error) return std::nullopt;
  const char* dataHome = nullptr;
  try {
    dataHome = gio().g_get_user_data_dir();
  } catch (...) {
    return std::nullopt;
  }
  std::vector<Trash::Item> items;
  const auto top = mountTop(within.resolved);
  const auto uid = std::to_string(::getuid());
  // A place that does not apply (no data folder, no mount top) counts as readable; the first one
  // that cannot be read ends the search, and the items gathered so far are dropped.
  const bool readable =
      (!dataHome || addItems(std::filesystem::path(dataHome) / "Trash", {}, within, items)) &&
      (top.empty() || (addItems(top / ".Trash" / uid, top, within, items) &&
                       addItems(top / (".Trash-" + uid), top, within, items)));
  if (!readable) return std::nullopt;
  return items;
}

} // namespace velmora

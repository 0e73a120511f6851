/*
 * Builds the system Trash from two parts: moves go through GIO, listing through FreedesktopTrash.
 * A move returns quietly on success and throws on failure. The GIO functions are called through
 * the object gio() returns.
 */
#include "core/archive/Trash.h"

#include "core/archive/FreedesktopTrash.h"
#include "core/archive/GioLibrary.h"
#include "core/foundation/Error.h"

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace velmora {

namespace {

// GIO reports failures in its own codes; those that stand for an errno are
// handed on as that errno, so that callers see the system's own text.
std::optional<int> errnoOf(const GError& error) {
  // GLib error codes are numbered per domain, so the same number from another domain would mean
  // something else.
  if (error.domain != gio().g_io_error_quark()) return std::nullopt;
  switch (error.code) {
  case G_IO_ERROR_NOT_FOUND:
    return ENOENT;
  case G_IO_ERROR_EXISTS:
    return EEXIST;
  case G_IO_ERROR_IS_DIRECTORY:
    return EISDIR;
  case G_IO_ERROR_NOT_DIRECTORY:
    return ENOTDIR;
  case G_IO_ERROR_NOT_EMPTY:
    return ENOTEMPTY;
  case G_IO_ERROR_FILENAME_TOO_LONG:
    return ENAMETOOLONG;
  case G_IO_ERROR_INVALID_FILENAME:
    return EINVAL;
  case G_IO_ERROR_TOO_MANY_LINKS:
    return ELOOP;
  case G_IO_ERROR_NO_SPACE:
    return ENOSPC;
  case G_IO_ERROR_PERMISSION_DENIED:
    return EACCES;
  case G_IO_ERROR_NOT_SUPPORTED:
    return ENOTSUP;
  case G_IO_ERROR_READ_ONLY:
    return EROFS;
  case G_IO_ERROR_BUSY:
    return EBUSY;
  case G_IO_ERROR_TIMED_OUT:
    return ETIMEDOUT;
  default:
    return std::nullopt;
  }
}

void moveToTrash(const std::filesystem::path& item) {
  const auto& library = gio();
  std::unique_ptr<GFile, decltype(library.g_object_unref)> file(library.g_file_new_for_path(item.c_str()),
                                                                library.g_object_unref);
  // GLib requires the error pointer to be null before the call.
  GError* failure = nullptr;
  if (library.g_file_trash(file.get(), nullptr, &failure)) return;
  // Frees the error on both throwing paths below; the message is copied out first.
  std::unique_ptr<GError, decltype(library.g_error_free)> owned(failure, library.g_error_free);
  std::string message = owned->message ? owned->message : "";
  // For example, G_IO_ERROR_NO_SPACE arrives as a system_error with ENOSPC, while a code without a
  // counterpart falls through to Error with only the text.
  if (auto code = errnoOf(*owned)) throw std::system_error(*code, std::generic_category(), message);
  throw Error(message);
}

} // namespace

Trash Trash::system() { return Trash(moveToTrash, FreedesktopTrash::itemsFrom); }

} // namespace velmora

#pragma once

#include "core/foundation/Timestamp.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The names of the archive: a recording folder lies at YYYY/MM/leaf, where the
// leaf is the start minute (the identity, YYYY-MM-DD_HHMM, with "-n" for the
// n-th recording of that minute) optionally followed by a space and a title
// suffix. Pure rules on text; nothing here touches a file.
namespace velmora::ArchiveLayout {

// The relative path YYYY/MM/identity of the n-th folder of the start minute of
// `startAt`, in the Gregorian calendar of the time zone with the identifier
// `timeZone` (for example "Europe/Berlin"). The leaf never has a suffix.
std::string folderRelativePath(const Timestamp& startAt, std::string_view timeZone, int n);

// The text before the first space of a folder name; the whole name without one.
std::string identity(std::string_view leaf);
// The text after the first space; none without a space or with nothing after it.
std::optional<std::string> suffix(std::string_view leaf);
// The identity alone for an absent or empty suffix, else identity + " " + suffix.
std::string leaf(std::string_view identity, const std::optional<std::string>& suffix);
// A name a manifest gives to a file of its folder can only name a file inside
// it: not empty, not "." or "..", no "/" and no NUL.
bool isPlainFileName(std::string_view name);
// The longest name of an item the Trash takes: it keeps "<name>.trashinfo"
// beside it, within the 255 bytes of a name, and may add a counter.
inline constexpr std::size_t maxTrashableNameBytes = 240;
// The name under which a manifest that lost a conflict leaves its folder
// for the Trash, telling whose it was: "." + folder name + " " + ID +
// ".manifest.json", the folder name cut at a character to keep the whole
// within maxTrashableNameBytes. Hidden, so that it can never be a name a
// manifest gives a file: the only hidden files a manifest may name are
// the recording's own four.
std::string setAsideManifestName(std::string_view leaf, std::string_view id);
// Whether a file of the folder of recording `id` has the form of such a
// manifest, under this or an earlier name of the folder, or the visible
// name earlier versions gave it. Only one the folder's manifest does not
// name is one.
bool isSetAsideManifestName(std::string_view name, std::string_view id);
// The name under which a summary file edited by hand is kept beside its
// folder's new summary until the Trash takes it. Visible, so that the user
// finds it in the Trash, and put back from there it lands beside the new
// summary, not over it.
inline constexpr std::string_view editedSummaryName = "summary (edited).md";
// Whether a text has the shape of an identity (with or without a counter).
bool isIdentity(std::string_view text);

// Whether the calendar knows the time-zone identifier.
bool isKnownTimeZone(std::string_view timeZone);

} // namespace velmora::ArchiveLayout

#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The rules that make every title plain text of bounded length and turn it
// into the suffix of a recording's folder name. Lengths count user-perceived
// characters (grapheme clusters); white space is Unicode White_Space.
namespace velmora::TitleText {

inline constexpr std::size_t maxCharacters = 120;
inline constexpr std::size_t maxFolderCharacters = 80;
// A folder name holds at most 255 bytes here; the identity with its counter
// and the separating space need about 20, so a suffix of this many bytes
// keeps the whole name well inside the limit whatever the script.
inline constexpr std::size_t maxFolderBytes = 200;

// Quotation characters that may wrap a title, at either end, paired or not.
inline constexpr std::array<char32_t, 15> quotes = {U'"',      U'\'',     U'\u201C', U'\u201D', U'\u201E',
                                                    U'\u201F', U'\u00AB', U'\u00BB', U'\u201A', U'\u2018',
                                                    U'\u2019', U'\u2039', U'\u203A', U'\u300C', U'\u300D'};

// Every run of white space becomes one space; none is left at either end.
std::string collapse(std::string_view text);
// A model's or user's title made plain: Markdown emphasis, heading and list
// markers, wrapping quotes and a final full stop go. Not cut to length; may be empty.
std::string clean(std::string_view title);
// True for 1 to 120 characters; the text is not cleaned first.
bool isValid(std::string_view title);
// The folder-name form of a title: no "/", ":" or control characters, at most
// 80 characters and `maxFolderBytes` bytes; empty when nothing usable remains.
std::string folderSafe(std::string_view title);
// The form of a folder-safe suffix that every volume takes: the characters
// FAT, exFAT and NTFS refuse in a name (" * < > ? \ |) become spaces and the
// folder-name rules apply again, so it is the same on every computer. A
// folder is named so only where its volume refuses the suffix itself; empty
// when nothing usable remains.
std::string portableFolderSafe(std::string_view suffix);
// Whether a folder's suffix stands for `suffix`: it is that suffix, or its
// portable form where the volume refused it (none for an empty one).
bool standsFor(const std::optional<std::string>& folderSuffix, const std::optional<std::string>& suffix);

} // namespace velmora::TitleText

#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

// The Unicode rules the core shares: scalars, White_Space, general
// categories, NFC and grapheme clusters. Texts are UTF-8; invalid sequences
// read as U+FFFD.
namespace velmora::Unicode {

// Decodes UTF-8 into scalars; every invalid sequence becomes U+FFFD.
std::u32string scalars(std::string_view utf8);
std::string toUtf8(std::u32string_view scalars);
// Replaces every invalid UTF-8 sequence by U+FFFD.
std::string repairUtf8(std::string_view bytes);
bool isValidUtf8(std::string_view bytes);

// The Unicode White_Space property.
bool isWhiteSpace(char32_t scalar);
// The text without leading and trailing White_Space scalars; the trimming
// rule of the whole system.
std::string trimmingWhitespace(std::string_view text);
// The pieces between runs of White_Space, invalid sequences repaired. Stops
// once there are more than `maxPieces`, so that a text of millions of words
// costs no more than the pieces asked for.
std::vector<std::string> splitAtWhiteSpace(std::string_view text,
                                           std::size_t maxPieces = std::numeric_limits<std::size_t>::max());

enum class GeneralCategoryGroup { letter, mark, number, punctuation, symbol, separator, other };
GeneralCategoryGroup generalCategoryGroup(char32_t scalar);
bool isControl(char32_t scalar); // Cc
bool isFormat(char32_t scalar);  // Cf

// Canonical composition (NFC).
std::string nfc(std::string_view text);

// The full Unicode lower-case mapping, in no particular language.
std::string lowercased(std::string_view text);

// The extended grapheme clusters of the text, in order.
std::vector<std::string> graphemeClusters(std::string_view text);
std::size_t graphemeCount(std::string_view text);
// The text whole when it fits `maxBytes`; else its longest beginning of
// whole grapheme clusters that does (invalid sequences repaired first).
std::string prefixWithinBytes(std::string_view text, std::size_t maxBytes);

} // namespace velmora::Unicode

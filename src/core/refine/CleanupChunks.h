#pragma once

#include "core/foundation/Error.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The text rules of the transcript cleanup: turn texts cut into pieces no
// longer than a limit, pieces packed into chunks, a chunk written as the
// numbered message a model receives, the model's answer read back and
// checked, and the cleaned items put together again as one text per turn.
// Every length is in user-perceived characters (grapheme clusters) and white
// space is Unicode White_Space. Pure functions, callable from any thread.
namespace velmora::CleanupChunks {

// The hosted providers' chunk size; callers always pass the limit they use.
inline constexpr std::int64_t maxCharacters = 6000;
// The allowed ratio of a chunk's cleaned length to its length before.
inline constexpr double minLengthRatio = 0.4;
inline constexpr double maxLengthRatio = 1.2;
// Chunks shorter than this are exempt from the length check.
inline constexpr std::int64_t lengthGuardMinimum = 200;
// A cleaned item may hold its piece's length times the ratio, plus the slack.
inline constexpr double itemGrowthRatio = 1.2;
inline constexpr std::int64_t itemGrowthSlack = 20;
// The prefix of an item header line.
inline constexpr std::string_view marker = "@@";

// A text that comes from one base turn.
struct Piece {
  // The 0-based index of the base turn.
  std::int64_t turn = 0;
  // Never blank, and never longer than the limit when made by `pieces`.
  std::string text;

  bool operator==(const Piece&) const = default;
};

// The pieces sent to the model in one request.
struct Chunk {
  std::vector<Piece> pieces;

  // The sum of the lengths of its pieces' texts.
  std::int64_t characters() const;
  // Item n is "@@n", a line feed and the n-th piece's text; items are joined
  // by one line feed, with none at the end. Numbering starts at 1.
  std::string message() const;

  bool operator==(const Chunk&) const = default;
};

// Why a model's answer to a chunk cannot be used.
class Problem : public Error {
public:
  enum class Kind { numbers, markerInText, length, grown, textOutsideItems };

  // `expected` items, but these numbers were found in order.
  static Problem numbers(std::int64_t expected, std::vector<std::int64_t> got);
  // The 1-based item holds the marker.
  static Problem markerInText(std::int64_t item);
  // The cleaned length per mille of the original.
  static Problem length(std::int64_t perMille);
  // The 1-based item grew beyond its allowance.
  static Problem grown(std::int64_t item);
  static Problem textOutsideItems();

  Kind kind() const { return kind_; }
  std::int64_t expected() const { return expected_; }
  const std::vector<std::int64_t>& got() const { return got_; }
  std::int64_t item() const { return item_; }
  std::int64_t perMille() const { return perMille_; }

  bool operator==(const Problem& other) const;

private:
  Problem(Kind kind, std::string description) : Error(std::move(description)), kind_(kind) {}

  Kind kind_;
  std::int64_t expected_ = 0;
  std::vector<std::int64_t> got_;
  std::int64_t item_ = 0;
  std::int64_t perMille_ = 0;
};

// The sentences of a text: one ends at ".", "!", "?" or "…" directly
// followed by white space; each is trimmed, empty ones are left out.
std::vector<std::string> sentences(std::string_view text);
// Parts of at most `limit` (1 or more) characters: a text that fits stays
// whole; otherwise sentences, then words, then slices of over-long words are
// joined greedily by single spaces.
std::vector<std::string> split(std::string_view text, std::int64_t limit);
// The pieces of all turn texts in order; blank turns give none but keep
// their index.
std::vector<Piece> pieces(const std::vector<std::string>& turnTexts, std::int64_t limit);
// Whether a piece can be sent to be cleaned: a text that holds the marker
// could never be told apart from the items of an answer, so it stays as it is.
bool isCleanable(const Piece& piece);
// The cleaned text of every piece in order: a piece that cannot be cleaned
// keeps its text, the others take the items of `cleaned` in order.
std::vector<std::string> withUncleanable(const std::vector<Piece>& pieces, std::vector<std::string> cleaned);
// Pieces packed in order into chunks of at most `limit` characters; a
// single longer piece gets a chunk of its own.
std::vector<Chunk> pack(const std::vector<Piece>& pieces, std::int64_t limit);

// The number of an item header line ("@@" and 1 to 9 ASCII digits, white
// space around allowed), or none.
std::optional<std::int64_t> itemNumber(std::string_view line);
// The cleaned text of each of `count` items; throws Problem.
std::vector<std::string> parse(std::string_view answer, std::int64_t count);
// Throws Problem (length) when a chunk of 200 characters or more changed its
// length by a ratio outside 0.4 to 1.2.
void checkLength(const Chunk& original, const std::vector<std::string>& cleaned);
// Throws Problem (grown) for the first item longer than its allowance.
void checkGrowth(const Chunk& original, const std::vector<std::string>& cleaned);
// `parse`, `checkLength` and `checkGrowth` in that order; the first problem
// is thrown.
std::vector<std::string> validate(std::string_view answer, const Chunk& chunk);
// One text per turn: the non-empty cleaned texts of its pieces joined by one
// space; empty for a turn without any.
std::vector<std::string> assemble(std::size_t turnCount, const std::vector<Piece>& pieces,
                                  const std::vector<std::string>& cleaned);

} // namespace velmora::CleanupChunks

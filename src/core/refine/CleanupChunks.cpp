/*
 * Carries transcript text to a model and back. `pieces` cuts the turns, `pack` groups pieces into
 * chunks, and `Chunk::message` numbers them; `validate` reads the answer and throws a `Problem` if
 * it does not fit the chunk. `withUncleanable` then puts back the pieces that `isCleanable` turns
 * down, and `assemble` rebuilds the turns. Texts and pieces are matched by position alone, so
 * their order must survive from one step to the next.
 */
#include "core/refine/CleanupChunks.h"

#include "core/foundation/Unicode.h"

#include <algorithm>
#include <cmath>

namespace velmora::CleanupChunks {

namespace {

std::int64_t characterCount(std::string_view text) {
  return static_cast<std::int64_t>(Unicode::graphemeCount(text));
}

bool isBlank(std::string_view text) { return Unicode::trimmingWhitespace(text).empty(); }

// A character is white space when its first code point is.
bool isWhiteSpaceCharacter(std::string_view character) {
  const auto scalars = Unicode::scalars(character);
  return !scalars.empty() && Unicode::isWhiteSpace(scalars.front());
}

bool endsSentence(std::string_view character) {
  return character == "." || character == "!" || character == "?" || character == "\u2026";
}

// Builds parts of at most `limit` characters from units added in order.
class PartBuilder {
public:
  explicit PartBuilder(std::int64_t limit) : limit_(limit) {}

  // A unit is never cut here, so the caller must pass units that fit the limit. The separator
  // counts towards the length only when it is really written, and it is dropped where a new part
  // begins.
  void add(std::string_view unit, std::string_view separator) {
    const auto unitLength = characterCount(unit);
    if (current_.empty()) {
      current_ = unit;
      currentLength_ = unitLength;
    } else if (currentLength_ + characterCount(separator) + unitLength > limit_) {
      parts_.push_back(std::move(current_));
      // The move above leaves `current_` with an unspecified value, so it must be assigned anew
      // before it is read again.
      current_ = unit;
      currentLength_ = unitLength;
    } else {
      current_.append(separator).append(unit);
      currentLength_ += characterCount(separator) + unitLength;
    }
  }

  std::vector<std::string> finish() {
    // The last part is still open when the units run out. Both moves empty the builder, so it is
    // good for one result.
    if (!current_.empty()) parts_.push_back(std::move(current_));
    return std::move(parts_);
  }

private:
  std::int64_t limit_;
  std::string current_;
  std::int64_t currentLength_ = 0;
  std::vector<std::string> parts_;
};

// The maximal runs of characters that are not white space.
std::vector<std::vector<std::string>> words(std::string_view sentence) {
  // Words are kept as lists of characters, not as strings, so that a long one can be sliced by
  // count without cutting through a grapheme cluster.
  std::vector<std::vector<std::string>> result;
  bool inWord = false;
  for (auto& character : Unicode::graphemeClusters(sentence)) {
    if (isWhiteSpaceCharacter(character)) {
      inWord = false;
      continue;
    }
    if (!inWord) result.emplace_back();
    inWord = true;
    result.back().push_back(std::move(character));
  }
  return result;
}

std::string joined(std::vector<std::string>::const_iterator first,
                   std::vector<std::string>::const_iterator last) {
  std::string text;
  for (; first != last; ++first) text += *first;
  return text;
}

void addLongSentence(PartBuilder& builder, std::string_view sentence, std::int64_t limit) {
  const auto size = static_cast<std::size_t>(limit);
  for (const auto& word : words(sentence)) {
    if (word.size() <= size) {
      builder.add(joined(word.begin(), word.end()), " ");
      continue;
    }
    // With a limit of 4, a word of 10 characters becomes slices of 4, 4 and 2. The first slice
    // always fills the limit, so it starts a new part and is never glued to the word before it,
    // despite the empty separator. The last slice stays open, and a following word may join it
    // after a space.
    for (std::size_t start = 0; start < word.size(); start += size) {
      const auto end = std::min(word.size(), start + size);
      builder.add(joined(word.begin() + static_cast<std::ptrdiff_t>(start),
                         word.begin() + static_cast<std::ptrdiff_t>(end)),
                  "");
    }
  }
}

// The lines of an answer: every CR LF becomes LF first, then each LF ends a
// line and a line loses one final CR.
std::vector<std::string> lines(std::string_view answer) {
  std::string text;
  text.reserve(answer.size());
  for (std::size_t index = 0; index < answer.size(); ++index) {
    // Only the CR directly before an LF is skipped here. "a\r\r\n" keeps its first CR, which the
    // line then loses below, leaving "a".
    if (answer[index] == '\r' && index + 1 < answer.size() && answer[index + 1] == '\n') continue;
    text += answer[index];
  }
  std::vector<std::string> result;
  std::size_t start = 0;
  while (true) {
    const auto end = text.find('\n', start);
    auto line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    result.push_back(std::move(line));
    // The text after the last LF is a line too, so an empty answer gives one empty line.
    if (end == std::string::npos) return result;
    start = end + 1;
  }
}

void dropOuterBlankLines(std::vector<std::string>& lines) {
  const auto first =
      std::find_if(lines.begin(), lines.end(), [](const auto& line) { return !isBlank(line); });
  // When every line is blank, `first` is the end and this empties the list.
  lines.erase(lines.begin(), first);
  while (!lines.empty() && isBlank(lines.back())) lines.pop_back();
}

void unwrapCodeFence(std::vector<std::string>& lines) {
  constexpr std::string_view fence = "```";
  // A single line would otherwise count as both the opening and the closing fence.
  if (lines.size() < 2) return;
  // The opening line may carry more after the fence, such as a language name, while the closing
  // line must be the bare fence. Both are looked for at the very ends, so outer blank lines have
  // to be gone already.
  if (!Unicode::trimmingWhitespace(lines.front()).starts_with(fence)) return;
  if (Unicode::trimmingWhitespace(lines.back()) != fence) return;
  lines.pop_back();
  lines.erase(lines.begin());
}

std::string describeNumbers(std::int64_t expected, std::size_t got) {
  return "expected items 1 to " + std::to_string(expected) + ", got " + std::to_string(got);
}

} // namespace

std::int64_t Chunk::characters() const {
  std::int64_t total = 0;
  for (const auto& piece : pieces) total += characterCount(piece.text);
  return total;
}

std::string Chunk::message() const {
  std::string text;
  for (std::size_t index = 0; index < pieces.size(); ++index) {
    if (index > 0) text += '\n';
    text.append(marker).append(std::to_string(index + 1)).append("\n").append(pieces[index].text);
  }
  return text;
}

Problem Problem::numbers(std::int64_t expected, std::vector<std::int64_t> got) {
  // The description takes the size of `got` before the list is moved away below.
  Problem problem(Kind::numbers, describeNumbers(expected, got.size()));
  problem.expected_ = expected;
  problem.got_ = std::move(got);
  return problem;
}

Problem Problem::markerInText(std::int64_t item) {
  Problem problem(Kind::markerInText, "item " + std::to_string(item) + " holds the marker");
  problem.item_ = item;
  return problem;
}

Problem Problem::length(std::int64_t perMille) {
  Problem problem(Kind::length, "cleaned length " + std::to_string(perMille) + " per mille of the original");
  problem.perMille_ = perMille;
  return problem;
}

Problem Problem::grown(std::int64_t item) {
  Problem problem(Kind::grown, "item " + std::to_string(item) + " grew beyond the allowance");
  problem.item_ = item;
  return problem;
}

Problem Problem::textOutsideItems() { return Problem(Kind::textOutsideItems, "text outside the items"); }

bool Problem::operator==(const Problem& other) const {
  // The description is not compared, because it is built from the kind and these fields.
  return kind_ == other.kind_ && expected_ == other.expected_ && got_ == other.got_ && item_ == other.item_ &&
         perMille_ == other.perMille_;
}

std::vector<std::string> sentences(std::string_view text) {
  std::vector<std::string> result;
  std::string current;
  bool lastEndsSentence = false;
  const auto finish = [&] {
    auto sentence = Unicode::trimmingWhitespace(current);
    if (!sentence.empty()) result.push_back(std::move(sentence));
    current.clear();
  };
  for (const auto& character : Unicode::graphemeClusters(text)) {
    // In "3.5 km. Next" the first period is followed by "5" and ends nothing, while the second
    // ends "3.5 km." and the space is dropped. A closing quote after the period also keeps the
    // sentence going, since it is then the last character.
    if (lastEndsSentence && isWhiteSpaceCharacter(character)) {
      finish();
      lastEndsSentence = false;
      continue;
    }
    current += character;
    lastEndsSentence = endsSentence(character);
  }
  finish();
  return result;
}

std::vector<std::string> split(std::string_view text, std::int64_t limit) {
  // A limit of zero would make the slicing loop in `addLongSentence` advance by nothing and never
  // end.
  limit = std::max<std::int64_t>(limit, 1);
  if (characterCount(text) <= limit) return {std::string(text)};
  PartBuilder builder(limit);
  // With a limit of 10, "One. Two. Three." gives "One. Two." (4 + 1 + 4 = 9) and then "Three.", as
  // 9 + 1 + 6 would be 16.
  for (const auto& sentence : sentences(text)) {
    if (characterCount(sentence) <= limit)
      builder.add(sentence, " ");
    else
      addLongSentence(builder, sentence, limit);
  }
  return builder.finish();
}

std::vector<Piece> pieces(const std::vector<std::string>& turnTexts, std::int64_t limit) {
  std::vector<Piece> result;
  for (std::size_t turn = 0; turn < turnTexts.size(); ++turn) {
    const auto text = Unicode::trimmingWhitespace(turnTexts[turn]);
    // `split` returns an empty text as one empty part, so blank turns must be left out before it.
    if (text.empty()) continue;
    for (auto& part : split(text, limit))
      result.push_back({static_cast<std::int64_t>(turn), std::move(part)});
  }
  return result;
}

bool isCleanable(const Piece& piece) { return piece.text.find(marker) == std::string::npos; }

// `cleaned` needs one item for each cleanable piece. With fewer, the result is shorter than
// `pieces`, and later texts no longer stand at their piece's index.
std::vector<std::string> withUncleanable(const std::vector<Piece>& pieces, std::vector<std::string> cleaned) {
  std::vector<std::string> texts;
  texts.reserve(pieces.size());
  auto next = cleaned.begin();
  for (const auto& piece : pieces) {
    if (!isCleanable(piece))
      texts.push_back(piece.text);
    else if (next != cleaned.end())
      texts.push_back(std::move(*next++));
  }
  return texts;
}

std::vector<Chunk> pack(const std::vector<Piece>& pieces, std::int64_t limit) {
  std::vector<Chunk> chunks;
  Chunk current;
  std::int64_t size = 0;
  for (const auto& piece : pieces) {
    const auto pieceLength = characterCount(piece.text);
    // Lengths of 60, 30 and 20 with a limit of 100 give one chunk of 90 and one of 20. The test
    // for an empty chunk lets an over-long piece in and keeps empty chunks out. Markers, numbers
    // and line feeds are not counted.
    if (!current.pieces.empty() && size + pieceLength > limit) {
      chunks.push_back(std::move(current));
      current = {};
      size = 0;
    }
    current.pieces.push_back(piece);
    size += pieceLength;
  }
  if (!current.pieces.empty()) chunks.push_back(std::move(current));
  return chunks;
}

std::optional<std::int64_t> itemNumber(std::string_view line) {
  const auto trimmed = Unicode::trimmingWhitespace(line);
  if (!std::string_view(trimmed).starts_with(marker)) return std::nullopt;
  const auto digits = std::string_view(trimmed).substr(marker.size());
  // Nine digits keep the number at 999'999'999 or less, so the sum below cannot overflow.
  if (digits.empty() || digits.size() > 9) return std::nullopt;
  std::int64_t number = 0;
  for (const char digit : digits) {
    // "@@ 3" is no header because of its inner space, whereas "@@07" reads as 7.
    if (digit < '0' || digit > '9') return std::nullopt;
    number = number * 10 + (digit - '0');
  }
  return number;
}

std::vector<std::string> parse(std::string_view answer, std::int64_t count) {
  auto answerLines = lines(answer);
  dropOuterBlankLines(answerLines);
  unwrapCodeFence(answerLines);

  std::vector<std::int64_t> numbers;
  std::vector<std::vector<std::string>> bodies;
  for (auto& line : answerLines) {
    if (const auto number = itemNumber(line)) {
      numbers.push_back(*number);
      bodies.emplace_back();
    } else if (!bodies.empty()) {
      // Once a header has been seen, every line up to the next one belongs to its item, blank
      // lines included. Before the first header only blank lines pass.
      bodies.back().push_back(std::move(line));
    } else if (!isBlank(line)) {
      throw Problem::textOutsideItems();
    }
  }

  // Items must read exactly 1, 2, 3 and so on. For a count of 2, the numbers 1 and 3 fail at the
  // second; nothing is reordered or filled in.
  bool inOrder = static_cast<std::int64_t>(numbers.size()) == count;
  for (std::size_t index = 0; inOrder && index < numbers.size(); ++index)
    inOrder = numbers[index] == static_cast<std::int64_t>(index) + 1;
  if (!inOrder) throw Problem::numbers(count, std::move(numbers));

  std::vector<std::string> texts;
  for (const auto& body : bodies) {
    std::string text;
    for (std::size_t index = 0; index < body.size(); ++index) {
      if (index > 0) text += '\n';
      text += body[index];
    }
    text = Unicode::trimmingWhitespace(text);
    // Proper header lines were taken out above, so a marker found here stands inside a line or in
    // a malformed header. The text is not stored yet, hence the 1 added to get the item's number.
    if (text.find(marker) != std::string::npos)
      throw Problem::markerInText(static_cast<std::int64_t>(texts.size()) + 1);
    texts.push_back(std::move(text));
  }
  return texts;
}

void checkLength(const Chunk& original, const std::vector<std::string>& cleaned) {
  const auto before = original.characters();
  // This also keeps a chunk without characters from causing a division by zero.
  if (before < lengthGuardMinimum) return;
  std::int64_t after = 0;
  for (const auto& text : cleaned) after += characterCount(text);
  const double ratio = static_cast<double>(after) / static_cast<double>(before);
  // The bounds themselves pass: 1000 characters may become 400 to 1200. At 1300 the problem
  // reports 1300 per mille.
  if (ratio < minLengthRatio || ratio > maxLengthRatio) throw Problem::length(std::llround(ratio * 1000));
}

void checkGrowth(const Chunk& original, const std::vector<std::string>& cleaned) {
  const auto count = std::min(original.pieces.size(), cleaned.size());
  for (std::size_t index = 0; index < count; ++index) {
    const auto before = static_cast<double>(characterCount(original.pieces[index].text));
    // A piece of 10 characters may grow to 12 + 20 = 32. The slack matters most for short pieces,
    // and the check covers chunks too short for `checkLength`, as well as text that moved from one
    // item into another while the total stayed level.
    const auto allowance = static_cast<std::int64_t>(before * itemGrowthRatio) + itemGrowthSlack;
    if (characterCount(cleaned[index]) > allowance)
      throw Problem::grown(static_cast<std::int64_t>(index) + 1);
  }
}

std::vector<std::string> validate(std::string_view answer, const Chunk& chunk) {
  // Parsing comes first because it ensures one text per piece, which the growth check relies on to
  // compare by index.
  auto texts = parse(answer, static_cast<std::int64_t>(chunk.pieces.size()));
  checkLength(chunk, texts);
  checkGrowth(chunk, texts);
  return texts;
}

std::vector<std::string> assemble(std::size_t turnCount, const std::vector<Piece>& pieces,
                                  const std::vector<std::string>& cleaned) {
  std::vector<std::string> turns(turnCount);
  const auto count = std::min(pieces.size(), cleaned.size());
  for (std::size_t index = 0; index < count; ++index) {
    const auto turn = pieces[index].turn;
    // A turn index outside the result is skipped, not an error. Skipping empty texts avoids a
    // stray space between their neighbours.
    if (turn < 0 || static_cast<std::size_t>(turn) >= turnCount || cleaned[index].empty()) continue;
    auto& text = turns[static_cast<std::size_t>(turn)];
    if (!text.empty()) text += ' ';
    text += cleaned[index];
  }
  return turns;
}

} // namespace velmora::CleanupChunks

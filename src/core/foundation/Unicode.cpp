/*
 * Walks UTF-8 text by scalar or by grapheme cluster and builds repair, trimming, splitting and
 * byte-limited cutting on those walks; NFC, lower case and scalar categories come from ICU. The
 * scalar walk takes broken input and reports U+FFFD with the original byte range. The cluster walk
 * needs valid UTF-8, so its callers run repairUtf8 first. Cluster functions share one break
 * iterator per thread, pointed at the new text on each call. ICU failures reported through a
 * status become an Error in checkIcu.
 */
#include "core/foundation/Unicode.h"

#include "core/foundation/Error.h"

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <fmt/format.h>

#include <memory>

namespace velmora::Unicode {

namespace {

constexpr char32_t replacementCharacter = 0xFFFD;

// Visits each scalar with the byte range it came from. Invalid sequences are
// replaced by U+FFFD one maximal subpart at a time, the replacement practice
// Unicode recommends and ICU follows.
template <typename Visit> void forEachScalar(std::string_view utf8, Visit visit) {
  // Offsets are std::size_t rather than ICU's int32_t so that texts of any
  // size (a child process's whole output) decode.
  const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
  const std::size_t length = utf8.size();
  std::size_t offset = 0;
  while (offset < length) {
    // The macro moves offset past what it reads, so the start is saved first. It consumes at least
    // one byte, even of a broken sequence, so the loop ends.
    const std::size_t start = offset;
    UChar32 scalar;
    U8_NEXT_OR_FFFD(bytes, offset, length, scalar);
    visit(static_cast<char32_t>(scalar), start, offset);
  }
}

void checkIcu(UErrorCode status, std::string_view operation) {
  if (U_FAILURE(status)) throw Error(fmt::format("{} failed: {}", operation, u_errorName(status)));
}

// Making a break iterator loads rule data; each thread keeps its own because
// an iterator holds the text it walks.
icu::BreakIterator& characterBreakIterator() {
  // If the lambda throws, the thread's variable stays uninitialised and the next call tries again.
  thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> made(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    checkIcu(status, "creating a character break iterator");
    return made;
  }();
  return *iterator;
}

// Calls visit(start, end) with the byte range of each grapheme cluster of a
// valid UTF-8 text.
template <typename Visit> void forEachGraphemeCluster(const std::string& validUtf8, Visit visit) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UText, decltype(&utext_close)> text(
      utext_openUTF8(nullptr, validUtf8.data(), static_cast<int64_t>(validUtf8.size()), &status),
      &utext_close);
  checkIcu(status, "opening a text for grapheme clusters");
  auto& iterator = characterBreakIterator();
  // The visitor must not start another cluster walk on the same thread: that would point this same
  // iterator at another text in the middle of the loop.
  iterator.setText(text.get(), status);
  checkIcu(status, "setting the text of a break iterator");
  // With a UTF-8 text the boundaries are byte offsets.
  int32_t start = iterator.first();
  // An empty text gives DONE at once and visits nothing. For "e" followed by a two-byte combining
  // accent the boundaries are 0 and 3, so there is one visit, (0, 3).
  for (int32_t end = iterator.next(); end != icu::BreakIterator::DONE; start = end, end = iterator.next())
    visit(static_cast<std::size_t>(start), static_cast<std::size_t>(end));
}

} // namespace

std::u32string scalars(std::string_view utf8) {
  std::u32string result;
  result.reserve(utf8.size());
  forEachScalar(utf8, [&](char32_t scalar, std::size_t, std::size_t) { result.push_back(scalar); });
  return result;
}

std::string toUtf8(std::u32string_view scalars) {
  std::string result;
  result.reserve(scalars.size());
  for (char32_t scalar : scalars) {
    // U8_APPEND_UNSAFE checks nothing, so surrogates and values past the Unicode range must be
    // replaced before it runs.
    if (scalar > 0x10FFFF || U_IS_SURROGATE(scalar)) scalar = replacementCharacter;
    uint8_t buffer[U8_MAX_LENGTH];
    int32_t length = 0;
    U8_APPEND_UNSAFE(buffer, length, static_cast<UChar32>(scalar));
    result.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
  }
  return result;
}

std::string repairUtf8(std::string_view bytes) {
  if (isValidUtf8(bytes)) return std::string(bytes);
  return toUtf8(scalars(bytes));
}

bool isValidUtf8(std::string_view bytes) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const std::size_t length = bytes.size();
  std::size_t offset = 0;
  while (offset < length) {
    UChar32 scalar;
    U8_NEXT(data, offset, length, scalar);
    // U8_NEXT gives a negative value for a broken sequence, so a U+FFFD properly encoded in the
    // input still counts as valid.
    if (scalar < 0) return false;
  }
  return true;
}

bool isWhiteSpace(char32_t scalar) { return u_isUWhiteSpace(static_cast<UChar32>(scalar)); }

// Cuts the span from the first to the last non-blank scalar out of the original bytes, so invalid
// sequences inside stay unrepaired. For " a b " keptStart becomes 1 and keptEnd 4, giving "a b".
std::string trimmingWhitespace(std::string_view text) {
  std::size_t keptStart = text.size();
  std::size_t keptEnd = 0;
  forEachScalar(text, [&](char32_t scalar, std::size_t start, std::size_t end) {
    if (isWhiteSpace(scalar)) return;
    if (keptStart == text.size()) keptStart = start;
    keptEnd = end;
  });
  if (keptStart >= keptEnd) return {};
  return std::string(text.substr(keptStart, keptEnd - keptStart));
}

// A result of maxPieces + 1 pieces tells the caller that the limit was passed. For "a b c" with a
// limit of 1, "a" and "b" are stored, "c" is ignored and the final endPiece is skipped.
std::vector<std::string> splitAtWhiteSpace(std::string_view text, std::size_t maxPieces) {
  std::vector<std::string> pieces;
  std::size_t pieceStart = 0;
  std::size_t pieceEnd = 0;
  const auto endPiece = [&] {
    if (pieceEnd > pieceStart) pieces.push_back(repairUtf8(text.substr(pieceStart, pieceEnd - pieceStart)));
  };
  forEachScalar(text, [&](char32_t scalar, std::size_t, std::size_t end) {
    if (pieces.size() > maxPieces) return;
    if (isWhiteSpace(scalar)) {
      endPiece();
      pieceStart = pieceEnd = end;
    } else {
      pieceEnd = end;
    }
  });
  if (pieces.size() <= maxPieces) endPiece();
  return pieces;
}

GeneralCategoryGroup generalCategoryGroup(char32_t scalar) {
  // The mask has one bit set, for the scalar's own category, so the order of the tests below does
  // not matter.
  const auto mask = U_GET_GC_MASK(static_cast<UChar32>(scalar));
  if (mask & U_GC_L_MASK) return GeneralCategoryGroup::letter;
  if (mask & U_GC_M_MASK) return GeneralCategoryGroup::mark;
  if (mask & U_GC_N_MASK) return GeneralCategoryGroup::number;
  if (mask & U_GC_P_MASK) return GeneralCategoryGroup::punctuation;
  if (mask & U_GC_S_MASK) return GeneralCategoryGroup::symbol;
  if (mask & U_GC_Z_MASK) return GeneralCategoryGroup::separator;
  return GeneralCategoryGroup::other;
}

bool isControl(char32_t scalar) { return u_charType(static_cast<UChar32>(scalar)) == U_CONTROL_CHAR; }

bool isFormat(char32_t scalar) { return u_charType(static_cast<UChar32>(scalar)) == U_FORMAT_CHAR; }

std::string nfc(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
  checkIcu(status, "loading the NFC normaliser");
  const std::string valid = repairUtf8(text);
  std::string result;
  icu::StringByteSink<std::string> sink(&result, static_cast<int32_t>(valid.size()));
  normalizer->normalizeUTF8(0, valid, sink, nullptr, status);
  checkIcu(status, "NFC normalisation");
  return result;
}

std::string lowercased(std::string_view text) {
  auto unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  std::string lowered;
  // The root locale keeps the result independent of the user's language: "I" becomes "i" even
  // under a Turkish locale.
  unicode.toLower(icu::Locale::getRoot()).toUTF8String(lowered);
  return lowered;
}

std::vector<std::string> graphemeClusters(std::string_view text) {
  const std::string valid = repairUtf8(text);
  std::vector<std::string> clusters;
  forEachGraphemeCluster(valid, [&](std::size_t start, std::size_t end) {
    clusters.push_back(valid.substr(start, end - start));
  });
  return clusters;
}

std::size_t graphemeCount(std::string_view text) {
  std::size_t count = 0;
  forEachGraphemeCluster(repairUtf8(text), [&](std::size_t, std::size_t) { ++count; });
  return count;
}

std::string prefixWithinBytes(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  const std::string valid = repairUtf8(text);
  std::size_t kept = 0;
  forEachGraphemeCluster(valid, [&](std::size_t, std::size_t end) {
    // Ends only grow, so the last one that fits wins. When the first cluster alone is longer than
    // maxBytes, kept stays 0 and the result is empty.
    if (end <= maxBytes) kept = end;
  });
  return valid.substr(0, kept);
}

} // namespace velmora::Unicode

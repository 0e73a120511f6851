#include "core/foundation/Unicode.h"

#include <gtest/gtest.h>

#include <limits>

namespace velmora {
namespace {

using namespace std::string_literals;

TEST(UnicodeTest, TrimmingRemovesExactlyTheWhiteSpaceSetAtBothEnds) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"key\n", "key"},
      {" \tkey", "key"},
      {"a b\tc", "a b\tc"}, // inside is left alone
      {"\u0085\u00A0\u1680x\u2000\u200A\u2028\u2029\u202F\u205F\u3000", "x"},
      {"\u00A0key\u00A0", "key"},
      {"key\u200B", "key\u200B"}, // zero-width space is not white space
      {"\uFEFFkey", "\uFEFFkey"}, // nor is the byte-order mark
      {"  \xFF  ", "\xFF"},       // invalid bytes are kept as they are
  };
  for (const auto& c : cases) EXPECT_EQ(Unicode::trimmingWhitespace(c.text), c.expected) << c.text;
}

TEST(UnicodeTest, SplittingAtWhiteSpaceKeepsThePiecesBetweenRuns) {
  struct Case {
    std::string text;
    std::size_t maxPieces;
    std::vector<std::string> pieces;
  };
  constexpr auto all = std::numeric_limits<std::size_t>::max();
  const Case cases[] = {
      {"", all, {}},
      {" \t\n ", all, {}},
      {"  one\u00A0two\u3000\u3000three ", all, {"one", "two", "three"}},
      {"key\u200Bword", all, {"key\u200Bword"}}, // zero-width space is not white space
      {"a\xFF b\xF0\x9F\x98", all, {"a\uFFFD", "b\uFFFD"}},
      {"a b c d", 2, {"a", "b", "c"}}, // one more than asked shows there were more
      {"a b c", 3, {"a", "b", "c"}},
      {"a b", 0, {"a"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Unicode::splitAtWhiteSpace(c.text, c.maxPieces), c.pieces) << c.text;
}

TEST(UnicodeTest, InvalidUtf8BecomesOneReplacementPerMaximalSubpart) {
  struct Case {
    std::string bytes;
    std::u32string scalars;
  };
  const Case cases[] = {
      {"a\xFF"
       "b",
       U"a\uFFFDb"},
      {"\xF0\x9F\x98", U"\uFFFD"}, // truncated four-byte sequence
      {"\xF0\x9F\x98"
       "a",
       U"\uFFFDa"},
      {"\xC0\xAF", U"\uFFFD\uFFFD"},                     // overlong encoding
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},           // surrogate
      {"\x80\x80", U"\uFFFD\uFFFD"},                     // lone continuation bytes
      {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"}, // above U+10FFFF
      {"\xC3\xA9\xF0\x9F\x98\x80", U"\u00E9\U0001F600"},
      {"a\0b"s, U"a\0b"s},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Unicode::scalars(c.bytes), c.scalars);
    EXPECT_EQ(Unicode::repairUtf8(c.bytes), Unicode::toUtf8(c.scalars));
    EXPECT_EQ(Unicode::isValidUtf8(c.bytes), c.scalars.find(U'\uFFFD') == std::u32string::npos);
  }
}

TEST(UnicodeTest, EncodingReplacesWhatIsNoScalar) {
  EXPECT_EQ(Unicode::toUtf8(U"a\U0001F600"), "a\xF0\x9F\x98\x80");
  EXPECT_EQ(Unicode::toUtf8(std::u32string{0xD800, 0x110000}), "\uFFFD\uFFFD");
}

TEST(UnicodeTest, GeneralCategories) {
  using Group = Unicode::GeneralCategoryGroup;
  struct Case {
    char32_t scalar;
    Group group;
  };
  const Case cases[] = {
      {U'a', Group::letter},           {U'\u00E9', Group::letter},    {U'\u0301', Group::mark},
      {U'7', Group::number},           {U'\u2167', Group::number},    {U'!', Group::punctuation},
      {U'\u00BF', Group::punctuation}, {U'+', Group::symbol},         {U'\U0001F600', Group::symbol},
      {U' ', Group::separator},        {U'\u2028', Group::separator}, {U'\n', Group::other},
      {U'\u200B', Group::other},       {0x0378, Group::other}, // unassigned
  };
  for (const auto& c : cases)
    EXPECT_EQ(Unicode::generalCategoryGroup(c.scalar), c.group)
        << std::hex << static_cast<unsigned>(c.scalar);

  EXPECT_TRUE(Unicode::isControl(U'\t'));
  EXPECT_TRUE(Unicode::isControl(U'\u0085'));
  EXPECT_FALSE(Unicode::isControl(U'\u200B'));
  EXPECT_TRUE(Unicode::isFormat(U'\u200B'));
  EXPECT_TRUE(Unicode::isFormat(U'\uFEFF'));
  EXPECT_FALSE(Unicode::isFormat(U'a'));
}

TEST(UnicodeTest, NfcComposes) {
  EXPECT_EQ(Unicode::nfc("e\u0301"), "\u00E9");
  EXPECT_EQ(Unicode::nfc("\u1100\u1161\u11A8"), "\uAC01"); // Hangul jamo
  EXPECT_EQ(Unicode::nfc("\u212B"), "\u00C5");             // singleton decomposition
  EXPECT_EQ(Unicode::nfc("plain text"), "plain text");
  EXPECT_EQ(Unicode::nfc(""), "");
  EXPECT_EQ(Unicode::nfc("a\xFF"), "a\uFFFD");
}

TEST(UnicodeTest, LowerCasingUsesTheFullMappingOfNoLanguage) {
  EXPECT_EQ(Unicode::lowercased("GPT-4o ÄÖÜ"), "gpt-4o äöü");
  // One capital becomes two scalars; the dotted I is not Turkish here.
  EXPECT_EQ(Unicode::lowercased("\u0130"), "i\u0307");
  EXPECT_EQ(Unicode::lowercased("I"), "i");
  EXPECT_EQ(Unicode::lowercased(""), "");
}

TEST(UnicodeTest, GraphemeClustersAreUserPerceivedCharacters) {
  struct Case {
    std::string text;
    std::vector<std::string> clusters;
  };
  const Case cases[] = {
      {"", {}},
      {"ab", {"a", "b"}},
      {"e\u0301x", {"e\u0301", "x"}},
      {"\r\n", {"\r\n"}},
      {"\U0001F468\u200D\U0001F469\u200D\U0001F467!", {"\U0001F468\u200D\U0001F469\u200D\U0001F467", "!"}},
      {"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", {"\U0001F1E9\U0001F1EA", "\U0001F1EB\U0001F1F7"}},
      {"\U0001F44D\U0001F3FD", {"\U0001F44D\U0001F3FD"}},
      {"\uAC01", {"\uAC01"}},
      {"a\xFF", {"a", "\uFFFD"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Unicode::graphemeClusters(c.text), c.clusters) << c.text;
    EXPECT_EQ(Unicode::graphemeCount(c.text), c.clusters.size()) << c.text;
  }
}

// A text cut to a byte count ends with a whole character; one that fits is
// left exactly as it is.
TEST(UnicodeTest, PrefixWithinBytesKeepsWholeCharacters) {
  struct Case {
    std::string text;
    std::size_t bytes;
    std::string prefix;
  };
  const Case cases[] = {
      {"abc", 3, "abc"},
      {"abc", 2, "ab"},
      {"\u8a9e\u8a9e", 5, "\u8a9e"},
      {"a\U0001F468\u200D\U0001F469", 10, "a"},
      {"e\u0301\u0301x", 4, ""},
      {"e\u0301\u0301x", 5, "e\u0301\u0301"},
      {"a\xFF", 2, "a\xFF"},
      {"a\xFF"
       "b",
       2, "a"},
      {"", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Unicode::prefixWithinBytes(c.text, c.bytes), c.prefix) << c.text;
}

} // namespace
} // namespace velmora

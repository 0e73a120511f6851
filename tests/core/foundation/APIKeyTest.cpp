/*
 * Checks that key text is trimmed, validated and then kept from being printed. Parsing is the way
 * in for each key here, and expose() is the one call that gives the text back. The ban on printing
 * is checked at compile time, so breaking it stops the build before any test runs.
 */
#include "core/foundation/APIKey.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <unordered_set>

namespace velmora {
namespace {

// The key must have no way to be printed: neither streamed nor formatted.
template <typename T>
concept Streamable = requires(std::ostream& stream, const T& value) {
  // Only has to compile for the concept to hold; it is never executed.
  stream << value;
};
static_assert(!Streamable<APIKey>);
static_assert(!fmt::is_formattable<APIKey>::value);

using Kind = APIKey::ParseError::Kind;

// Gives none when the text is accepted, so a wrongly accepted key shows up as a mismatch in the
// caller's comparison. Other exceptions pass through and fail the test.
std::optional<Kind> parseFailure(std::string_view text) {
  try {
    APIKey::parse(text);
    return std::nullopt;
  } catch (const APIKey::ParseError& error) {
    return error.kind();
  }
}

TEST(APIKeyTest, ParsesTrimmedPrintableAscii) {
  struct Case {
    std::string text;
    std::string key;
  };
  // Trimming covers the no-break space as well as ASCII whitespace. The characters ! and ~ are the
  // two ends of printable ASCII without the space, and 512 is the longest accepted length.
  const Case cases[] = {
      {"sk-abc123\n", "sk-abc123"},
      {" \t sk-abc123", "sk-abc123"},
      {"\u00A0sk-abc123\u00A0", "sk-abc123"},
      {"!~", "!~"},
      {std::string(512, 'k'), std::string(512, 'k')},
      {"  " + std::string(512, 'k') + "\r\n", std::string(512, 'k')}, // the length counts after trimming
  };
  for (const auto& c : cases) EXPECT_EQ(APIKey::parse(c.text).expose(), c.key) << c.text;
}

TEST(APIKeyTest, RefusesEmptyAndUnexpectedText) {
  struct Case {
    std::string text;
    Kind kind;
  };
  // Text that is nothing but whitespace, even the ideographic space, counts as empty. Inner
  // whitespace and the zero-width space are not trimmed and so are unexpected. 513 is one past the
  // limit, and 0x7F comes right after ~. The explicit length 5 keeps the zero byte and the x
  // behind it in the string.
  const Case cases[] = {
      {"", Kind::empty},
      {" \n \n", Kind::empty},
      {"\u3000", Kind::empty},
      {"sk abc", Kind::unexpectedCharacters},
      {"sk\tabc", Kind::unexpectedCharacters},
      {std::string(513, 'k'), Kind::unexpectedCharacters},
      {"cl\u00E9", Kind::unexpectedCharacters},
      {"key\U0001F511", Kind::unexpectedCharacters},
      {"key\u200B", Kind::unexpectedCharacters},
      {"key\x7F", Kind::unexpectedCharacters},
      {std::string("key\0x", 5), Kind::unexpectedCharacters},
  };
  for (const auto& c : cases) EXPECT_EQ(parseFailure(c.text), c.kind) << c.text;
}

TEST(APIKeyTest, ParseErrorsReadAsTheirTexts) {
  EXPECT_EQ(APIKey::ParseError(Kind::empty).description(), "the key is empty");
  EXPECT_EQ(APIKey::ParseError(Kind::unexpectedCharacters).description(),
            "the key contains unexpected characters");
  EXPECT_EQ(APIKey::ParseError(Kind::empty), APIKey::ParseError(Kind::empty));
  EXPECT_FALSE(APIKey::ParseError(Kind::empty) == APIKey::ParseError(Kind::unexpectedCharacters));
}

TEST(APIKeyTest, KeysFromDifferentlyPaddedTextAreOneKey) {
  const auto key = APIKey::parse("sk-abc\n");
  EXPECT_EQ(key, APIKey::parse("\t sk-abc"));
  EXPECT_FALSE(key == APIKey::parse("sk-abd"));
  // The set holds one element only if equal keys also hash equally, so this covers the hash
  // together with the comparison.
  std::unordered_set<APIKey> keys{key, APIKey::parse(" sk-abc ")};
  EXPECT_EQ(keys.size(), 1u);
}

TEST(APIKeyTest, DescriptionHidesTheKey) {
  // Called without a key, so the text cannot depend on one.
  EXPECT_EQ(APIKey::description(), "APIKey(<redacted>)");
  // What an assertion prints of a key it compares.
  EXPECT_EQ(testing::PrintToString(APIKey::parse("sk-abc")), "APIKey(<redacted>)");
  EXPECT_EQ(APIKey::environmentVariable, "ELEVEN_LABS_API_KEY");
}

} // namespace
} // namespace velmora

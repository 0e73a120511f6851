/*
 * Pins down the exact text produced when a JsonValue tree is turned into JSON. Small helpers write
 * into a fresh string, so most expectations compare a whole document, in pretty or compact form.
 * The same sample tree goes through JsonWriter and through SerdeJSON, and the two must agree. Text
 * that is not UTF-8 takes one of two routes: ordinary writing substitutes U+FFFD, while a request
 * body is refused with an exception.
 */
#include "core/foundation/JsonWriter.h"
#include "core/foundation/SerdeJSON.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

using Member = JsonValue::Member;

std::string pretty(const JsonValue& value) {
  std::string out;
  JsonWriter::write(value, JsonWriter::Form::pretty, 0, out);
  return out;
}

std::string compact(const JsonValue& value) {
  std::string out;
  JsonWriter::write(value, JsonWriter::Form::compact, 0, out);
  return out;
}

// Takes a view rather than a C string so that a test can pass NUL bytes by giving an explicit
// length.
std::string quoted(std::string_view text) {
  std::string out;
  JsonWriter::writeString(text, out);
  return out;
}

// JsonValue numbers are built from their spelling, so the int becomes decimal text first.
JsonValue number(int n) { return JsonValue::number(std::to_string(n)); }

// {"a": [1, 2], "b": {}}
JsonValue sample() {
  return JsonValue::object({{"a", JsonValue::array({number(1), number(2)})}, {"b", JsonValue::object({})}});
}

TEST(JsonWriterTest, PrettyFormIndentsTwoSpacesPerLevel) {
  EXPECT_EQ(pretty(sample()), "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": {}\n}");

  // Each filled level adds two spaces, so null, three levels down, gets six. The empty array still
  // takes an indented line of its own, but is not opened up.
  auto nested = JsonValue::array(
      {JsonValue::object({{"x", JsonValue::array({JsonValue::null(), JsonValue::boolean(true)})}}),
       JsonValue::array({})});
  EXPECT_EQ(pretty(nested), "[\n"
                            "  {\n"
                            "    \"x\": [\n"
                            "      null,\n"
                            "      true\n"
                            "    ]\n"
                            "  },\n"
                            "  []\n"
                            "]");
}

TEST(JsonWriterTest, IndentStartsAtTheGivenDepth) {
  // The x already in the buffer shows that the writer appends. At depth 2 the opening bracket gets
  // no indent, the element sits at level 3 with six spaces, and the closing bracket goes back to
  // level 2 with four.
  std::string out = "x";
  JsonWriter::write(JsonValue::array({number(1)}), JsonWriter::Form::pretty, 2, out);
  EXPECT_EQ(out, "x[\n      1\n    ]");
}

TEST(JsonWriterTest, CompactFormHasNoWhiteSpaceOutsideStrings) {
  EXPECT_EQ(compact(sample()), R"({"a":[1,2],"b":{}})");

  // The spaces and the line feed inside the strings must survive, so the check below cannot simply
  // search the whole text for white space. Keys keep the order given here, unlike in requestBody,
  // which sorts them.
  auto value = JsonValue::object({{"text with spaces", JsonValue::string("line one\nline two ")},
                                  {"list", JsonValue::array({JsonValue::object({}), JsonValue::array({}),
                                                             JsonValue::string(" "), JsonValue::null()})},
                                  {"deep", JsonValue::object({{"k", JsonValue::boolean(false)}})}});
  auto text = compact(value);
  EXPECT_EQ(text, R"({"text with spaces":"line one\nline two ","list":[{},[]," ",null],"deep":{"k":false}})");
  bool insideString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash and the byte after it are skipped as a pair. Otherwise an escaped quote would
    // flip insideString and the rest of the scan would be inverted.
    if (text[i] == '\\') {
      ++i;
      continue;
    }
    if (text[i] == '"') insideString = !insideString;
    if (!insideString) {
      EXPECT_NE(text[i], ' ') << "at " << i;
      EXPECT_NE(text[i], '\n') << "at " << i;
    }
  }
}

TEST(JsonWriterTest, EmptyContainersStayOnOneLine) {
  EXPECT_EQ(pretty(JsonValue::object({})), "{}");
  EXPECT_EQ(pretty(JsonValue::array({})), "[]");
  EXPECT_EQ(pretty(JsonValue::object({{"items", JsonValue::array({})}})), "{\n  \"items\": []\n}");
}

TEST(JsonWriterTest, ScalarsPrintAlone) {
  EXPECT_EQ(pretty(JsonValue::boolean(true)), "true");
  EXPECT_EQ(pretty(JsonValue::boolean(false)), "false");
  EXPECT_EQ(pretty(JsonValue::null()), "null");
  EXPECT_EQ(pretty(JsonValue::number("-1.5e-7")), "-1.5e-7");
  EXPECT_EQ(pretty(JsonValue::string("hi")), "\"hi\"");
}

TEST(JsonWriterTest, EscapesOnlyQuoteBackslashAndControls) {
  EXPECT_EQ(quoted("\b\t\n\f\r\"\\"), R"("\b\t\n\f\r\"\\")");
  // The explicit length of 4 is needed because the first byte is NUL: a view made from the bare
  // literal would be empty.
  EXPECT_EQ(quoted(std::string_view("\x00\x01\x0b\x1f", 4)), R"("\u0000\u0001\u000b\u001f")");
  EXPECT_EQ(quoted("\x01\t/\xC3\xA9"), "\"\\u0001\\t/\xC3\xA9\"");
  // Neither 0x7f nor multi-byte UTF-8 is escaped, so these bytes come out as they went in.
  EXPECT_EQ(quoted("\x7f \xF0\x9F\x8E\x99 \xE2\x80\xA8"), "\"\x7f \xF0\x9F\x8E\x99 \xE2\x80\xA8\"");
  EXPECT_EQ(quoted(""), "\"\"");
}

TEST(JsonWriterTest, EveryControlBelowSpaceIsEscaped) {
  const char* const expected[32] = {
      "\\u0000", "\\u0001", "\\u0002", "\\u0003", "\\u0004", "\\u0005", "\\u0006", "\\u0007",
      "\\b",     "\\t",     "\\n",     "\\u000b", "\\f",     "\\r",     "\\u000e", "\\u000f",
      "\\u0010", "\\u0011", "\\u0012", "\\u0013", "\\u0014", "\\u0015", "\\u0016", "\\u0017",
      "\\u0018", "\\u0019", "\\u001a", "\\u001b", "\\u001c", "\\u001d", "\\u001e", "\\u001f"};
  for (int scalar = 0; scalar < 32; ++scalar) {
    char byte = static_cast<char>(scalar);
    // The length of 1 matters twice: the byte may itself be NUL, and no terminator follows it.
    EXPECT_EQ(quoted(std::string_view(&byte, 1)), "\"" + std::string(expected[scalar]) + "\"") << scalar;
  }
}

TEST(JsonWriterTest, KeysAreEscapedLikeStrings) {
  auto value = JsonValue::object({{"a\"b\n", number(1)}});
  EXPECT_EQ(compact(value), R"({"a\"b\n":1})");
}

TEST(JsonWriterTest, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  // A file written with them could not be read back.
  EXPECT_EQ(quoted("a\xFF"
                   "b"),
            "\"a\xEF\xBF\xBD"
            "b\"");
  // 0xC3 opens a two-byte sequence that never continues. The text reads back without an error, but
  // as the replacement character, so this round trip does not restore the input.
  auto text = SerdeJSON::encodeCompact(std::string("caf\xC3"));
  EXPECT_EQ(SerdeJSON::decode<std::string>(text), "caf\xEF\xBF\xBD");
}

TEST(JsonWriterTest, RequestBodiesAreCompactSortedAndEscapeSlashes) {
  const auto body = JsonValue::object(
      {{"model", JsonValue::string("org/model")},
       {"messages",
        JsonValue::array({JsonValue::object(
            {{"role", JsonValue::string("user")}, {"content", JsonValue::string("a/b \xC3\xA9\n")}})})},
       {"max_tokens", number(16000)},
       {"B", JsonValue::boolean(false)},
       {"\xC3\xA9", JsonValue::null()}});
  // Keys are sorted by their bytes at each level: capital B comes before the lower-case names, the
  // key starting with 0xC3 comes last, and content moves ahead of role inside the message. A slash
  // becomes \/, which a JSON reader takes as a plain slash.
  EXPECT_EQ(JsonWriter::requestBody(body), "{\"B\":false,\"max_tokens\":16000,\"messages\":[{\"content\":"
                                           "\"a\\/b \xC3\xA9\\n\",\"role\":\"user\"}],"
                                           "\"model\":\"org\\/model\",\"\xC3\xA9\":null}");
  EXPECT_EQ(JsonWriter::requestBody(JsonValue::string("/")), R"("\/")");
  EXPECT_EQ(JsonWriter::requestBody(JsonValue::object({})), "{}");
}

TEST(JsonWriterTest, RequestBodiesRefuseTextThatIsNotUtf8) {
  // Repairing it would send another text than the caller's.
  EXPECT_THROW(JsonWriter::requestBody(JsonValue::object({{"input", JsonValue::string("caf\xC3")}})),
               JsonWriter::WriteError);
  // A bad key is refused just like a bad value, even inside an object nested in an array.
  EXPECT_THROW(JsonWriter::requestBody(JsonValue::array({JsonValue::object({{"\xFF", number(1)}})})),
               JsonWriter::WriteError);
}

TEST(SerdeJSONTest, TrailingLineFeedOnlyWhenAsked) {
  // The newline variant must equal the plain pretty text plus exactly one line feed, for bare
  // scalars as well as for containers.
  EXPECT_EQ(SerdeJSON::encodePrettyWithNewline(sample()), pretty(sample()) + "\n");
  EXPECT_EQ(SerdeJSON::encodePretty(sample()), pretty(sample()));
  EXPECT_EQ(SerdeJSON::encodePrettyWithNewline(std::string("x")), "\"x\"\n");
  EXPECT_EQ(SerdeJSON::encodePrettyWithNewline(42), "42\n");
  EXPECT_EQ(SerdeJSON::encodePretty(true), "true");
  EXPECT_EQ(SerdeJSON::encodeCompact(sample()), R"({"a":[1,2],"b":{}})");
}

} // namespace
} // namespace velmora

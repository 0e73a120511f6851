/*
 * Tests reading JSON into C++ values and the errors that come of it. JsonReader::parse turns text
 * into a reader at the top of the document; member and elements lead to readers further down, each
 * knowing its path, and fromJson overloads build records from them. Text that is not JSON fails
 * before any path exists, whereas a value that does not suit its field fails with the path to it.
 * The helpers turn results or failures into short text to compare. Other tests cover limits on
 * depth and number size, and the lifetime of parsed documents.
 */
#include "core/foundation/ContextError.h"
#include "core/foundation/DecodingError.h"
#include "core/foundation/FileSystemError.h"
#include "core/foundation/SerdeJSON.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cfloat>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velmora {
namespace {

// Covers the basic field kinds: two that must be there and one that may be absent or null.
struct Item {
  std::string id;
  int count = 0;
  std::optional<std::string> note;
  bool operator==(const Item&) const = default;
};

// The JsonType argument carries no data; it picks the overload, since C++ cannot overload on the
// return type alone. A braced list is evaluated from left to right, so a record lacking both id
// and count is reported for its id.
Item fromJson(const JsonReader& reader, JsonType<Item>) {
  return {reader.required<std::string>("id"), reader.required<int>("count"),
          reader.optional<std::string>("note")};
}

// Leaves out an empty note, which the reading side takes as none, so an item survives being
// written and read.
JsonValue toJson(const Item& item) {
  return JsonObjectBuilder()
      .set("id", item.id)
      .set("count", item.count)
      .setIfPresent("note", item.note)
      .build();
}

// Puts items both in a list and in a map, so that failure paths can contain indices as well as
// keys.
struct Catalogue {
  std::vector<Item> items;
  std::map<std::string, Item> byName;
  bool operator==(const Catalogue&) const = default;
};

// A missing or null by_name becomes an empty map, but a missing items is an error.
Catalogue fromJson(const JsonReader& reader, JsonType<Catalogue>) {
  return {reader.required<std::vector<Item>>("items"),
          reader.optional<std::map<std::string, Item>>("by_name").value_or(std::map<std::string, Item>{})};
}

JsonValue toJson(const Catalogue& catalogue) {
  return JsonObjectBuilder().set("items", catalogue.items).set("by_name", catalogue.byName).build();
}

// A field that must hold one of a few words: other text is corrupt data.
struct Colour {
  std::string name;
};

// Reading the text comes first, so a number here fails as a wrong type before the words are
// compared. fail throws corrupt data with the reader's path, so the return is reached just for red
// and blue.
Colour fromJson(const JsonReader& reader, JsonType<Colour>) {
  auto name = reader.as<std::string>();
  if (name != "red" && name != "blue") reader.fail("unknown colour");
  return {name};
}

// Catches whatever is thrown and hands it to describeDecodingError, so tests compare the text a
// caller would show. A decode that succeeds gives "no failure", which matches no expected text.
template <typename T> std::string failureText(std::string_view json) {
  try {
    SerdeJSON::decode<T>(json);
  } catch (...) {
    return describeDecodingError(std::current_exception());
  }
  return "no failure";
}

// Returns the error itself, for tests of its kind, detail and path. A different exception passes
// through, and a decode that succeeds throws too, so a test cannot go on without a decoding error.
template <typename T> DecodingError failure(std::string_view json) {
  try {
    SerdeJSON::decode<T>(json);
  } catch (const DecodingError& error) {
    return error;
  }
  throw std::runtime_error("no decoding failure");
}

TEST(JsonReaderTest, ReadsRecordsAndIgnoresUnknownKeys) {
  auto catalogue = SerdeJSON::decode<Catalogue>(R"({
    "extra": {"anything": [1, 2]},
    "items": [{"id": "a", "count": 1, "note": null}, {"count": 2, "id": "b", "note": "\u00e9\n"}],
    "by_name": {"x": {"id": "c", "count": -3}}
  })");
  Catalogue expected{{{"a", 1, std::nullopt}, {"b", 2, "\xC3\xA9\n"}}, {{"x", {"c", -3, std::nullopt}}}};
  EXPECT_EQ(catalogue, expected);
}

TEST(JsonReaderTest, WhatTheWriterStoresReadsBack) {
  // The texts hold characters JSON must escape (quote, backslash, tab), a slash, and UTF-8
  // sequences of two and four bytes, one of them in a map key.
  Catalogue catalogue{{{"a\"\\/\t", 7, "caf\xC3\xA9 \xF0\x9F\x8E\x99"}},
                      {{"\xC3\xA9", {"z", 0, std::nullopt}}}};
  EXPECT_EQ(SerdeJSON::decode<Catalogue>(SerdeJSON::encodePrettyWithNewline(catalogue)), catalogue);
  EXPECT_EQ(SerdeJSON::decode<Catalogue>(SerdeJSON::encodeCompact(catalogue)), catalogue);

  // Values that lose something if written with too few digits or in the wrong form; 5e-324 is the
  // smallest positive double. The floats below end with the largest finite one.
  std::vector<double> numbers{0.1, -0.0, 1e-7, 1.5e16, 5e-324, 123456.789};
  EXPECT_EQ(SerdeJSON::decode<std::vector<double>>(SerdeJSON::encodeCompact(numbers)), numbers);
  std::vector<float> floats{0.1f, 1e13f, 3.4028235e38f};
  EXPECT_EQ(SerdeJSON::decode<std::vector<float>>(SerdeJSON::encodeCompact(floats)), floats);
}

TEST(JsonReaderTest, TextThatIsNotJsonIsCorruptDataWithoutPath) {
  // Decoding as a Catalogue tells the stages apart: had one of these texts parsed, it would fail
  // as a missing field or a wrong type instead. Even the text cut off inside items[0] has no path,
  // because parsing ends before the record is looked at.
  for (const char* input : {"", "   ", "{", R"({"items": [{"id": "a")", "nul", "[1,]", "{} x", "// c\n{}",
                            "{'a': 1}", "\"caf\xC3\"", "1e400"}) {
    SCOPED_TRACE(input);
    auto error = failure<Catalogue>(input);
    EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
    EXPECT_TRUE(error.codingPath().empty());
    EXPECT_EQ(describeDecodingError(std::make_exception_ptr(error)), "invalid JSON");
  }
  // An empty view with no data behind it, as a default-made one has.
  EXPECT_EQ(failure<Catalogue>(std::string_view()).kind(), DecodingError::Kind::dataCorrupted);
}

// Repeats the opening text, then the inner text, then the closing text: depth 2 with brackets and
// nothing inside gives [[]]. Objects need an inner value, as a key cannot stand alone.
std::string nested(std::size_t depth, std::string_view open, std::string_view inner, std::string_view close) {
  std::string text;
  for (std::size_t level = 0; level < depth; ++level) text += open;
  text += inner;
  for (std::size_t level = 0; level < depth; ++level) text += close;
  return text;
}

TEST(JsonReaderTest, NestingDeeperThanTheLimitIsNotJson) {
  // The limit itself must pass and one more must fail. In the mixed case each repeat opens two
  // containers, so limit / 2 + 1 repeats exceed the limit whether it is even or odd: a limit of 10
  // gives 12 containers, and so does 11.
  const auto limit = JsonReader::maxDepth;
  EXPECT_NO_THROW(JsonReader::parse(nested(limit, "[", "", "]")));
  EXPECT_NO_THROW(JsonReader::parse(nested(limit, R"({"a":)", "1", "}")));
  for (const auto& input : {nested(limit + 1, "[", "", "]"), nested(limit + 1, R"({"a":)", "1", "}"),
                            nested(limit / 2 + 1, R"([{"a":)", "1", "}]"),
                            // Brackets without end: refused at the limit, not after reading them all.
                            std::string(16 << 20, '[')}) {
    // Cut short because the longest input is 16 MiB of brackets, which would drown the failure
    // message.
    SCOPED_TRACE(input.substr(0, 12));
    const auto error = failure<Catalogue>(input);
    EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
    EXPECT_TRUE(error.codingPath().empty());
    EXPECT_EQ(error.description(), "invalid JSON");
  }
}

// A reader's value in a compact form: keys as read (sorted, last value of
// a repeated key), numbers as the integer they hold or else the double.
std::string described(const JsonReader& reader) {
  if (reader.isNull()) return "null";
  // The decoded text goes between the quotes without being escaped again, so a string holding one
  // quote shows as three quotes in a row.
  if (reader.isString()) return '"' + reader.as<std::string>() + '"';
  if (reader.isArray()) {
    std::string text = "[";
    // The text is one character long until the first element is added, so the comma goes before
    // the later ones alone. Objects below do the same.
    for (const auto& element : reader.elements()) text += (text.size() > 1 ? "," : "") + described(element);
    return text + "]";
  }
  if (reader.isObject()) {
    std::string text = "{";
    for (const auto& key : reader.keys())
      text += (text.size() > 1 ? "," : "") + key + ":" + described(reader.member(key));
    return text + "}";
  }
  // Null, text, arrays and objects are dealt with above, so what is not a number here is a bool.
  if (!reader.isNumber()) return reader.as<bool>() ? "true" : "false";
  // Tries the signed type, then the unsigned one, then double, and a refusal means going on to the
  // next. So 1e2 shows as 100, 18446744073709551615 passes the second attempt, and 1.5 reaches the
  // last.
  try {
    return std::to_string(reader.as<std::int64_t>());
  } catch (const DecodingError&) {
  }
  try {
    return std::to_string(reader.as<std::uint64_t>());
  } catch (const DecodingError&) {
  }
  return fmt::format("{}", reader.as<double>());
}

// The text a parse gives, or "not JSON" when it is refused as such.
// Parsed where it lies when it is a string with room beyond it, else copied first.
template <typename Text> std::string parsed(const Text& input) {
  try {
    return described(JsonReader::parse(input));
  } catch (const DecodingError& error) {
    EXPECT_TRUE(error.codingPath().empty());
    // Other kinds keep their own description, so an unexpected one appears in the comparison
    // instead of passing as "not JSON".
    return error.kind() == DecodingError::Kind::dataCorrupted ? "not JSON" : error.description();
  }
}

std::string repeated(std::size_t count, std::string_view text) {
  std::string result;
  for (std::size_t index = 0; index < count; ++index) result += text;
  return result;
}

// `input` in a string whose room beyond its end holds bytes that would
// change the value if the parser took them as part of the text.
std::string withHostileRoom(const std::string& input) {
  // Appends 80 bytes that could continue a number, a string or a container, then shrinks the
  // string again. Shrinking keeps the buffer: the closing NUL lands on the first extra byte and
  // the others stay behind it.
  auto text = input + repeated(8, "9e9\"]}\\u0 ");
  text.resize(input.size());
  return text;
}

// `input` in a string with no room beyond its end.
std::string withoutRoom(const std::string& input) {
  auto text = input;
  text.shrink_to_fit();
  return text;
}

TEST(JsonReaderTest, EdgesOfTheTextAreReadOrRefusedWhole) {
  using namespace std::string_literals;
  // Scalars do not count towards the depth: that many brackets around 1 are read, but the same
  // number of objects around [] make one container too many.
  const auto depth = JsonReader::maxDepth;
  struct Case {
    // A std::string, not a character pointer, because some cases contain NUL bytes; their literals
    // carry the s suffix so that the length includes them.
    std::string input;
    std::string expected;
  };
  // In the second integer case the last number lies one below the 64-bit minimum, rounds to the
  // double -9223372036854775808 and therefore prints like its neighbour. A 1 with 400 zeros is
  // beyond double as well, so it is refused, not rounded to infinity. Digits inside strings must
  // stay text, which is why one case mixes quoted and bare numbers with escaped quotes and
  // backslashes.
  const Case cases[] = {
      // Integers beyond 64 bits read as the nearest double, wherever they stand.
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "1.8446744073709552e+19"},
      {"[-9223372036854775808, -9223372036854775809]", "[-9223372036854775808,-9223372036854775808]"},
      {R"({"n": 123456789012345678901234567890, "m": -99999999999999999999})",
       "{m:-1e+20,n:1.2345678901234568e+29}"},
      {R"(["18446744073709551616", "\"", 18446744073709551616, "\\", 1e2])",
       R"(["18446744073709551616",""",1.8446744073709552e+19,"\",100])"},
      {"[012345678901234567890123]", "not JSON"},
      {"[1" + std::string(400, '0') + "]", "not JSON"},
      {"[1e400, 18446744073709551616]", "not JSON"},
      // Nesting: the limit counts containers, arrays and objects alike.
      {repeated(depth, "[") + "1" + repeated(depth, "]"), repeated(depth, "[") + "1" + repeated(depth, "]")},
      {repeated(depth + 1, "[") + repeated(depth + 1, "]"), "not JSON"},
      {repeated(depth, R"({"k":)") + "[]" + repeated(depth, "}"), "not JSON"},
      {repeated(depth - 1, R"({"k":)") + "[]" + repeated(depth - 1, "}"),
       repeated(depth - 1, "{k:") + "[]" + repeated(depth - 1, "}")},
      {repeated(depth, "[") + repeated(depth - 1, "]"), "not JSON"},
      // Of a repeated key the last value counts, at every level.
      {R"({"a": 1, "a": {"b": 2, "b": null}, "c": [{"d": 1, "d": true}], "a": [3]})", "{a:[3],c:[{d:true}]}"},
      // Invalid UTF-8, raw or escaped, anywhere.
      {"[\"caf\xC3\"]", "not JSON"},
      {"[\"\xC0\xAF\"]", "not JSON"},
      {"[\"\xED\xA0\x80\"]", "not JSON"},
      {"[\"\xF4\x90\x80\x80\"]", "not JSON"},
      {"{\"\xFF\": 1}", "not JSON"},
      {"[1, \xFF]", "not JSON"},
      {R"(["\ud800"])", "not JSON"},
      {R"(["\udc00x"])", "not JSON"},
      {R"(["\udf99\ud83c"])", "not JSON"},
      {R"(["\ud83c\udf99"])", "[\"\xF0\x9F\x8E\x99\"]"},
      // NUL is kept when escaped, refused raw.
      {R"({"\u0000": "a\u0000b"})", "{\0:\"a\0b\"}"s},
      {"[\"a\0b\"]"s, "not JSON"},
      {"[1]\0"s, "not JSON"},
      {"\0"s, "not JSON"},
      // Other raw control characters, and words JSON does not have.
      {"[\"a\tb\"]", "not JSON"},
      {"[NaN]", "not JSON"},
      {"[tru]", "not JSON"},
      {"[nulll]", "not JSON"},
      // Nothing may follow the value, and there must be one.
      {"{} x", "not JSON"},
      {"[1]]", "not JSON"},
      {"1 2", "not JSON"},
      {"{}{}", "not JSON"},
      {"[1],", "not JSON"},
      {"", "not JSON"},
      {" \n\t\r", "not JSON"},
      {"\xEF\xBB\xBF", "not JSON"},
      // A byte-order mark before the value is allowed; white space around it too.
      {"\xEF\xBB\xBF {\"a\": 1} \n", "{a:1}"},
      // A value that ends the text ends there, whatever lies beyond it.
      {"7", "7"},
      {"-1.5", "-1.5"},
      {"\"a\"", "\"a\""},
      {"true", "true"},
      {"null", "null"},
      {"[\"a\\\\\"]", "[\"a\\\"]"},
      {"\"a", "not JSON"},
      {"[1", "not JSON"},
  };
  // The same bytes are parsed as a view, with misleading bytes behind them and after a request to
  // drop spare room. The answers must agree, as the result may depend on nothing but the text
  // itself.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 60));
    EXPECT_EQ(parsed(std::string_view(c.input)), c.expected);
    EXPECT_EQ(parsed(withHostileRoom(c.input)), c.expected);
    EXPECT_EQ(parsed(withoutRoom(c.input)), c.expected);
  }
}

TEST(JsonReaderTest, FailuresNameTheirKindAndPlace) {
  struct Case {
    const char* json;
    const char* text;
  };
  // Types appear under the reader's own names: int as Int32, an object as Dictionary. A missing
  // field is reported at the record that lacks it, items[2], while a wrong value is reported at
  // the field, items[0].count. Numbers that are fractional or too large, such as 1.5 or
  // 2147483648, are invalid values and not type errors. A failure at the top level has no
  // location.
  const Case cases[] = {
      {R"({"items": [{"id": "a", "count": "3"}]})", "invalid type, expected Int32 at `items[0].count`"},
      {R"({"items": [{"id": "a", "count": true}]})", "invalid type, expected Int32 at `items[0].count`"},
      {R"({"items": [{"id": 5, "count": 3}]})", "invalid type, expected String at `items[0].id`"},
      {R"({"items": {}})", "invalid type, expected Array at `items`"},
      {R"({"items": [[]]})", "invalid type, expected Dictionary at `items[0]`"},
      {R"([])", "invalid type, expected Dictionary"},
      {R"({"items": [{"id": "a", "count": null}]})", "invalid null, expected Int32 at `items[0].count`"},
      {R"({"items": null})", "invalid null, expected Array at `items`"},
      {R"({"items": [null]})", "invalid null, expected Dictionary at `items[0]`"},
      {"null", "invalid null, expected Dictionary"},
      {R"({"items": [{"id": "a", "count": 1}, {"id": "b", "count": 2}, {"count": 3}]})",
       "missing field `id` at `items[2]`"},
      {R"({})", "missing field `items`"},
      {R"({"items": [], "by_name": {"bo": {"id": "x"}}})", "missing field `count` at `by_name.bo`"},
      {R"({"items": [], "by_name": {"bo": {"id": "x", "count": 1, "note": 4}}})",
       "invalid type, expected String at `by_name.bo.note`"},
      {R"({"items": [{"id": "a", "count": 2147483648}]})", "invalid value at `items[0].count`"},
      {R"({"items": [{"id": "a", "count": -2147483649}]})", "invalid value at `items[0].count`"},
      {R"({"items": [{"id": "a", "count": 1.5}]})", "invalid value at `items[0].count`"},
      {R"({"items": [{"id": "a", "count": 1e10}]})", "invalid value at `items[0].count`"},
  };
  for (const auto& c : cases) EXPECT_EQ(failureText<Catalogue>(c.json), c.text) << c.json;
}

TEST(JsonReaderTest, FailureKindsCarryTheirDetails) {
  // The name of the missing key is in the detail and the path stops at the record, since there is
  // no value to point to.
  auto missing = failure<Catalogue>(R"({"items": [{"count": 3}]})");
  EXPECT_EQ(missing.kind(), DecodingError::Kind::keyNotFound);
  EXPECT_EQ(missing.detail(), "id");
  EXPECT_EQ(missing.codingPath(), (CodingPath{CodingKey::key("items"), CodingKey::index(0)}));

  // Here the detail names the type that was expected, not the one found.
  auto mismatch = failure<Catalogue>(R"({"items": [{"id": [], "count": 3}]})");
  EXPECT_EQ(mismatch.kind(), DecodingError::Kind::typeMismatch);
  EXPECT_EQ(mismatch.detail(), "String");

  // A null is a value with a place, so this path does end with the key, unlike that of a missing
  // field.
  auto null = failure<Catalogue>(R"({"items": [{"id": null, "count": 3}]})");
  EXPECT_EQ(null.kind(), DecodingError::Kind::valueNotFound);
  EXPECT_EQ(null.codingPath().back(), CodingKey::key("id"));
}

TEST(JsonReaderTest, IntegersMustBeWholeAndFit) {
  EXPECT_EQ(SerdeJSON::decode<std::uint8_t>("255"), 255);
  // The first element fits, so the index in the message must come from the element that failed.
  EXPECT_EQ(failureText<std::vector<std::uint8_t>>("[1, 256]"), "invalid value at `[1]`");
  EXPECT_EQ(failureText<std::vector<std::uint8_t>>("[-1]"), "invalid value at `[0]`");
  EXPECT_EQ(SerdeJSON::decode<std::int8_t>("-128"), -128);
  EXPECT_EQ(failureText<std::vector<std::int8_t>>("[-129]"), "invalid value at `[0]`");
  EXPECT_EQ(SerdeJSON::decode<std::int64_t>("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(SerdeJSON::decode<std::uint64_t>("18446744073709551615"), UINT64_MAX);
  // One above the largest signed value. The next line does the same for unsigned, where the number
  // is already held as a double and must be refused, not clamped to the maximum.
  EXPECT_EQ(failureText<std::vector<std::int64_t>>("[9223372036854775808]"), "invalid value at `[0]`");
  EXPECT_EQ(failureText<std::vector<std::uint64_t>>("[18446744073709551616]"), "invalid value at `[0]`");
  // A whole number written with a point or an exponent is still that number.
  EXPECT_EQ(SerdeJSON::decode<int>("3.0"), 3);
  EXPECT_EQ(SerdeJSON::decode<std::uint32_t>("1e3"), 1000u);
  EXPECT_EQ(SerdeJSON::decode<std::uint32_t>("-0"), 0u);
  // Whole, but one above the 16-bit maximum: being written with a point does not spare a number
  // the range check.
  EXPECT_EQ(failureText<std::vector<std::uint16_t>>("[65536.0]"), "invalid value at `[0]`");
}

TEST(JsonReaderTest, FloatsMustFitTheirWidth) {
  EXPECT_EQ(SerdeJSON::decode<double>("1e300"), 1e300);
  EXPECT_EQ(SerdeJSON::decode<double>("12"), 12.0);
  EXPECT_EQ(SerdeJSON::decode<double>("18446744073709551616"), 18446744073709551616.0);
  // A finite double that overflows float has to fail instead of turning into infinity.
  EXPECT_EQ(failureText<std::vector<float>>("[1e39]"), "invalid value at `[0]`");
  // Beyond the largest float but still rounding to it.
  EXPECT_EQ(SerdeJSON::decode<float>("3.40282356e38"), FLT_MAX);
  // Lies past the midpoint between the largest float and the next power of two, so it would round
  // to infinity, whereas the value above rounds back down.
  EXPECT_EQ(failureText<std::vector<float>>("[-3.4028236e38]"), "invalid value at `[0]`");
  // Kinds are not converted into one another: the text "1" is no number, and the number 1 is no
  // bool.
  EXPECT_EQ(failureText<std::vector<double>>(R"(["1"])"), "invalid type, expected Double at `[0]`");
  EXPECT_EQ(failureText<std::vector<bool>>("[1]"), "invalid type, expected Bool at `[0]`");
}

TEST(JsonReaderTest, OptionalMembersReadAbsentOrNullAsNone) {
  auto reader = JsonReader::parse(R"({"a": null, "b": 2})");
  EXPECT_EQ(reader.optional<int>("a"), std::nullopt);
  EXPECT_EQ(reader.optional<int>("missing"), std::nullopt);
  EXPECT_EQ(reader.optional<int>("b"), 2);
  // optional treats null and absent alike; contains is the way to tell them apart.
  EXPECT_TRUE(reader.contains("a"));
  EXPECT_FALSE(reader.contains("missing"));
  EXPECT_EQ(reader.keys(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(reader.member("b").codingPath(), CodingPath{CodingKey::key("b")});
}

TEST(JsonReaderTest, OfAKeyWrittenTwiceTheLastValueCounts) {
  auto reader = JsonReader::parse(R"({"b": 1, "a": 2, "b": "x", "a": 3})");
  EXPECT_EQ(reader.required<int>("a"), 3);
  EXPECT_EQ(reader.required<std::string>("b"), "x");
  // Each key is listed once and in sorted order, although the document starts with "b" and repeats
  // both.
  EXPECT_EQ(reader.keys(), (std::vector<std::string>{"a", "b"}));
  // Read as a map, too: an earlier value of another type is not even read.
  const auto map = SerdeJSON::decode<std::map<std::string, int>>(R"({"b": "x", "a": 2, "b": 1})");
  EXPECT_EQ(map, (std::map<std::string, int>{{"a", 2}, {"b", 1}}));
  // Written three times, among keys beyond ASCII, the empty key and one that begins another.
  const auto many = SerdeJSON::decode<std::map<std::string, int>>(
      R"({"\u00e9": 1, "ab": 2, "a": 3, "": 4, "a": 5, "ab": 6, "a": 7, "z": 8})");
  // "a" takes 3, 5 and then 7, and "ab" takes 2 and then 6. Neither may be mistaken for the other
  // though one begins the other, and the empty key is kept as a key.
  EXPECT_EQ(many, (std::map<std::string, int>{{"", 4}, {"a", 7}, {"ab", 6}, {"z", 8}, {"\u00e9", 1}}));
}

TEST(JsonReaderTest, AReaderKeepsItsDocumentAndPlace) {
  // Every reader on the way down is gone before the last one is used.
  const auto deep = JsonReader::parse(R"({"a": [[1, {"x": 0}], {"b": [0, [], {"c": "v\u0000w"}]}]})")
                        .member("a")
                        .elements()[1]
                        .member("b")
                        .elements()[2]
                        .member("c");
  // The path grows by one entry per step down, so it survives the temporary readers it was built
  // through.
  EXPECT_EQ(deep.codingPath(), (CodingPath{CodingKey::key("a"), CodingKey::index(1), CodingKey::key("b"),
                                           CodingKey::index(2), CodingKey::key("c")}));
  // The length is given because the text has a NUL in the middle; without it the expected string
  // would end after "v".
  EXPECT_EQ(deep.as<std::string>(), std::string("v\0w", 3));
  // The detail names the number and the type, while the description of such an error says no more
  // than "invalid value" and its place.
  EXPECT_EQ(failure<std::vector<std::uint8_t>>("[1, 256]").detail(), "number 256 does not fit in UInt8");
}

TEST(JsonReaderTest, DocumentsParsedInTurnKeepTheirOwnValues) {
  // A dropped document lends its memory to the next parse on its thread; one
  // still read, a huge one in between, or one dropped on another thread must
  // never share it.
  const std::string hugeText(200 * 1024, 'h');
  std::vector<JsonReader> kept;
  // Each round drops one document and then keeps another, so a kept document may take over memory
  // just released. The fourth round also drops a text of 204800 bytes in between. The loop
  // afterwards finds out whether a later parse wrote over an earlier document.
  for (int index = 0; index < 6; ++index) {
    EXPECT_EQ(JsonReader::parse(R"({"dropped": "at once"})").required<std::string>("dropped"), "at once");
    if (index == 3) {
      EXPECT_EQ(JsonReader::parse("[\"" + hugeText + "\"]").elements()[0].as<std::string>(), hugeText);
    }
    kept.push_back(JsonReader::parse(R"({"n": )" + std::to_string(index) + R"(, "text": "value )" +
                                     std::to_string(index) + R"("})"));
  }
  for (int index = 0; index < 6; ++index) {
    EXPECT_EQ(kept[index].required<int>("n"), index);
    EXPECT_EQ(kept[index].required<std::string>("text"), "value " + std::to_string(index));
  }
  // A second reader of the sixth document, so that clearing the vector does not release that one.
  auto last = kept.back();
  // Documents made on the test's thread are dropped on another, which then parses for itself.
  // Joining at once keeps the two threads from touching the vector at the same time.
  std::thread([&] {
    kept.clear();
    EXPECT_EQ(JsonReader::parse(R"(["other thread"])").elements()[0].as<std::string>(), "other thread");
  }).join();
  // One more parse on the first thread, made before the last check so that it could disturb the
  // document still being read.
  EXPECT_EQ(JsonReader::parse(R"({"n": 7})").required<int>("n"), 7);
  EXPECT_EQ(last.required<std::string>("text"), "value 5");
}

TEST(JsonReaderTest, ARecordsOwnRefusalIsCorruptDataAtItsPlace) {
  EXPECT_EQ(SerdeJSON::decode<std::vector<Colour>>(R"(["red"])")[0].name, "red");
  using Walls = std::map<std::string, std::vector<Colour>>;
  // "blue" is accepted at index 0, so the path must name the map key and index 1 without help from
  // the record, which passes no place to fail.
  EXPECT_EQ(failureText<Walls>(R"({"wall": ["blue", "green"]})"), "invalid value at `wall[1]`");
  auto error = failure<std::vector<Colour>>(R"(["green"])");
  EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
  // The text given to fail is kept as the detail; the description shown above leaves it out.
  EXPECT_EQ(error.detail(), "unknown colour");
}

TEST(DecodingErrorTest, LocationJoinsKeysAndIndices) {
  // The location brings its own leading space and "at", so it can be appended to a message
  // directly, and an empty path adds nothing.
  EXPECT_EQ(codingPathLocation({}), "");
  EXPECT_EQ(codingPathLocation({CodingKey::key("items"), CodingKey::index(3), CodingKey::key("name")}),
            " at `items[3].name`");
  // A dot goes between an entry and the key after it, never before an index or at the start.
  EXPECT_EQ(codingPathLocation({CodingKey::index(0), CodingKey::key("id")}), " at `[0].id`");
  EXPECT_EQ(codingPathLocation({CodingKey::index(0), CodingKey::index(1)}), " at `[0][1]`");
}

TEST(DecodingErrorTest, DescriptionsFollowTheKind) {
  CodingPath path{CodingKey::key("count")};
  EXPECT_EQ(DecodingError::typeMismatch("Int", path).description(), "invalid type, expected Int at `count`");
  EXPECT_EQ(DecodingError::valueNotFound("Int", path).description(), "invalid null, expected Int at `count`");
  EXPECT_EQ(DecodingError::keyNotFound("id", {}).description(), "missing field `id`");
  // Corrupt data is worded by its path alone: with one it is an invalid value at a place, without
  // one it is invalid JSON. The detail "bad" appears in neither.
  EXPECT_EQ(DecodingError::dataCorrupted("bad", path).description(), "invalid value at `count`");
  EXPECT_EQ(DecodingError::dataCorrupted("bad", {}).description(), "invalid JSON");
}

TEST(DecodingErrorTest, FailuresFromElsewhereReadAsInvalidJson) {
  auto decoding = std::make_exception_ptr(DecodingError::keyNotFound("id", {}));
  EXPECT_EQ(describeDecodingError(decoding), "missing field `id`");
  EXPECT_EQ(describeDecodingError(std::make_exception_ptr(FileSystemError("open", ENOENT))), "invalid JSON");
  // A decoding error wrapped in context is not unwrapped: the outer exception decides, so the
  // missing field is not mentioned.
  EXPECT_EQ(describeDecodingError(std::make_exception_ptr(ContextError("reading", decoding))),
            "invalid JSON");
  // An exception need not derive from a standard class, and the pointer may be null. The null case
  // needs its own handling, because rethrowing a null exception_ptr is undefined.
  EXPECT_EQ(describeDecodingError(std::make_exception_ptr(42)), "invalid JSON");
  EXPECT_EQ(describeDecodingError(nullptr), "invalid JSON");
}

TEST(JsonReaderTest, TellsNumbersAndTextsApart) {
  // Negative, non-negative and fractional numbers must all count as numbers, while a digit in
  // quotes stays text and null is neither.
  const auto reader = JsonReader::parse(R"({"i":-1,"u":1,"f":1.5,"s":"1","n":null,"a":[]})");
  for (const auto* key : {"i", "u", "f"}) {
    EXPECT_TRUE(reader.member(key).isNumber()) << key;
    EXPECT_FALSE(reader.member(key).isString()) << key;
  }
  EXPECT_TRUE(reader.member("s").isString());
  for (const auto* key : {"s", "n", "a"}) EXPECT_FALSE(reader.member(key).isNumber()) << key;
  EXPECT_FALSE(reader.member("n").isString());
}

} // namespace
} // namespace velmora

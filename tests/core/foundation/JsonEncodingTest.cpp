/*
 * Pins down the exact JSON text that SerdeJSON writes for records, maps, lists, numbers, optionals
 * and web addresses. A record takes part through a toJson overload in its own namespace, which
 * builds an object with JsonObjectBuilder; containers of records then call that overload for their
 * elements. Records keep the order in which their keys were set, while maps are sorted, so equal
 * values give equal bytes. Most tests compare compact text; a few check the indented form and its
 * final newline.
 */
#include "core/foundation/JsonEncoding.h"
#include "core/foundation/SerdeJSON.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace velmora {
namespace {

// Has two optional fields because the conversion below treats them differently when they are
// empty.
struct Track {
  std::string title;
  std::optional<std::string> artist;
  std::optional<int> year;
  double rating = 0;
};

// setIfPresent leaves an empty artist out altogether, while set writes an empty year as null. A
// track with neither gives title, "year":null and rating.
JsonValue toJson(const Track& track) {
  return JsonObjectBuilder()
      .set("title", track.title)
      .setIfPresent("artist", track.artist)
      .set("year", track.year)
      .set("rating", track.rating)
      .build();
}

struct Nothing {};
JsonValue toJson(const Nothing&) { return JsonObjectBuilder().build(); }

// Stands for a record whose own conversion fails, to see what happens to its exception on the way
// out.
struct Refuses {};
JsonValue toJson(const Refuses&) { throw Error("cannot write this"); }

std::string compact(const auto& value) { return SerdeJSON::encodeCompact(value); }

TEST(JsonEncodingTest, KeysComeInTheOrderTheRecordWritesThem) {
  Track track{"Intro", "Ada", 1999, 4.5};
  EXPECT_EQ(compact(track), R"({"title":"Intro","artist":"Ada","year":1999,"rating":4.5})");
}

TEST(JsonEncodingTest, AKeyWrittenTwiceKeepsItsFirstPlaceAndLastValue) {
  // The second write of "a" also turns a number into text: the value is replaced whole, and its
  // place before "b" stays.
  auto value = JsonObjectBuilder().set("a", 1).set("b", 2).set("a", std::string("again")).build();
  EXPECT_EQ(compact(value), R"({"a":"again","b":2})");
}

TEST(JsonEncodingTest, AbsentOptionalIsLeftOutOrWrittenAsNull) {
  Track track{"Intro", std::nullopt, std::nullopt, 0};
  EXPECT_EQ(compact(track), R"({"title":"Intro","year":null,"rating":0.0})");
  EXPECT_EQ(compact(JsonObjectBuilder().setNull("gone").build()), R"({"gone":null})");
}

TEST(JsonEncodingTest, TextKeyedMapsAreSortedByUtf8Bytes) {
  // Three maps with the same entries but different iteration orders must print alike. Capital B
  // (0x42) sorts before a (0x61), and "a" before "ab", which it begins.
  std::map<std::string, int> ordered{{"b", 1}, {"a", 2}, {"B", 3}, {"ab", 4}};
  std::unordered_map<std::string, int> hashed(ordered.begin(), ordered.end());
  std::map<std::string, int, std::greater<>> reversed(ordered.begin(), ordered.end());
  const char* expected = R"({"B":3,"a":2,"ab":4,"b":1})";
  EXPECT_EQ(compact(ordered), expected);
  EXPECT_EQ(compact(hashed), expected);
  EXPECT_EQ(compact(reversed), expected);

  // The accented key starts with byte 0xC3, above z (0x7A). Bytes compared as signed characters
  // would put it first, so this fixes the comparison as unsigned; the empty key precedes both.
  std::unordered_map<std::string, int> accented{{"\xC3\xA9", 1}, {"z", 2}, {"", 3}};
  EXPECT_EQ(compact(accented), "{\"\":3,\"z\":2,\"\xC3\xA9\":1}");
}

TEST(JsonEncodingTest, SameValueGivesSameBytesWhateverTheInsertionOrder) {
  // The same 200 keys go in from opposite ends, which may leave the two hash maps iterating
  // differently; the sorted output must hide that.
  std::unordered_map<std::string, std::vector<int>> forward, backward;
  for (int i = 0; i < 200; ++i) forward["key" + std::to_string(i)] = {i};
  for (int i = 199; i >= 0; --i) backward["key" + std::to_string(i)] = {i};
  EXPECT_EQ(SerdeJSON::encodePrettyWithNewline(forward), SerdeJSON::encodePrettyWithNewline(backward));
}

TEST(JsonEncodingTest, EmptyValuesPrintEmptyContainers) {
  EXPECT_EQ(compact(std::map<std::string, int>{}), "{}");
  EXPECT_EQ(compact(std::vector<int>{}), "[]");
  EXPECT_EQ(compact(Nothing{}), "{}");
  EXPECT_EQ(compact(std::vector<Nothing>(2)), "[{},{}]");
  EXPECT_EQ(SerdeJSON::encodePrettyWithNewline(Nothing{}), "{}\n");
}

TEST(JsonEncodingTest, IntegersArePlainDecimal) {
  // The limits show two traps: 8-bit integers are character types in C++ yet must print as
  // numbers, and 64-bit ones would lose digits on a detour through double, where
  // 18446744073709551615 becomes 18446744073709551616.
  auto value = JsonObjectBuilder()
                   .set("i8", std::numeric_limits<std::int8_t>::min())
                   .set("u8", std::numeric_limits<std::uint8_t>::max())
                   .set("i16", std::numeric_limits<std::int16_t>::min())
                   .set("u16", std::numeric_limits<std::uint16_t>::max())
                   .set("i32", std::numeric_limits<std::int32_t>::min())
                   .set("u32", std::numeric_limits<std::uint32_t>::max())
                   .set("i64", std::numeric_limits<std::int64_t>::min())
                   .set("u64", std::numeric_limits<std::uint64_t>::max())
                   .set("zero", std::size_t{0})
                   .build();
  EXPECT_EQ(compact(value), R"({"i8":-128,"u8":255,"i16":-32768,"u16":65535,"i32":-2147483648,)"
                            R"("u32":4294967295,"i64":-9223372036854775808,"u64":18446744073709551615,)"
                            R"("zero":0})");
}

TEST(JsonEncodingTest, FloatsUseTheirWidthsLayoutAndNonFiniteIsNull) {
  // Double and float change to exponents at different sizes and write them differently: 1e13 is
  // spelled out as a double but 1e+13 as a float, and 0.000001 goes the other way round. A float
  // must reach the writer unwidened, since 1e13f as a double is 9999999827968.
  auto value = JsonObjectBuilder()
                   .set("double", 1e13)
                   .set("float", 1e13f)
                   .set("small", 0.000001)
                   .set("smallFloat", 0.000001f)
                   .set("inf", std::numeric_limits<double>::infinity())
                   .set("minusInf", -std::numeric_limits<float>::infinity())
                   .set("nan", std::numeric_limits<double>::quiet_NaN())
                   .set("nanFloat", std::numeric_limits<float>::quiet_NaN())
                   .build();
  EXPECT_EQ(compact(value), R"({"double":10000000000000.0,"float":1e+13,"small":1e-6,"smallFloat":0.000001,)"
                            R"("inf":null,"minusInf":null,"nan":null,"nanFloat":null})");
}

TEST(JsonEncodingTest, NestedValuesKeepTheirRules) {
  // NaN inside a filled optional and an empty optional both end as null, while negative zero keeps
  // its sign. The outer keys are sorted although "b" was inserted first.
  std::unordered_map<std::string, std::vector<std::optional<double>>> series{
      {"b", {1.0, std::nullopt}}, {"a", {std::numeric_limits<double>::quiet_NaN(), -0.0}}};
  EXPECT_EQ(compact(series), R"({"a":[null,-0.0],"b":[1.0,null]})");

  std::vector<Track> tracks{{"One", std::nullopt, 2001, 1}, {"Two", "Bo", std::nullopt, 0.25}};
  EXPECT_EQ(SerdeJSON::encodePretty(tracks), R"([
  {
    "title": "One",
    "year": 2001,
    "rating": 1.0
  },
  {
    "title": "Two",
    "artist": "Bo",
    "year": null,
    "rating": 0.25
  }
])");
}

TEST(JsonEncodingTest, WebAddressesAreTheirText) {
  // The address has a port, a query and a fragment, so a part lost or a slash escaped would show
  // in the text.
  auto address = *Url::parse("https://example.com:8443/a/b?q=1#top");
  const char* text = "\"https://example.com:8443/a/b?q=1#top\"";
  EXPECT_EQ(compact(address), text);
  EXPECT_EQ(compact(std::vector<Url>{address}), std::string("[") + text + "]");
  EXPECT_EQ(compact(std::map<std::string, Url>{{"home", address}}), std::string(R"({"home":)") + text + "}");
  EXPECT_EQ(compact(JsonObjectBuilder().setIfPresent("site", std::optional<Url>(address)).build()),
            std::string(R"({"site":)") + text + "}");
}

TEST(JsonEncodingTest, ARecordsOwnFailureReachesTheCallerUnchanged) {
  try {
    // One element is enough to make the record's conversion run inside a list; the text checked
    // below must come out with no path or prefix added.
    SerdeJSON::encodePrettyWithNewline(std::vector<Refuses>(1));
    FAIL() << "no failure";
  } catch (const Error& error) {
    EXPECT_EQ(error.description(), "cannot write this");
  }
}

} // namespace
} // namespace velmora

/*
 * Pins AppVersion's text form to exactly three decimal numbers and checks that reading, printing,
 * ordering and hashing agree on the same three fields. A text outside that form gives nullopt, so
 * no partly read version comes out. The ordering and hash tests dereference parse results directly
 * and so rely on the accepted forms checked first.
 */
#include "core/update/AppVersion.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace velmora {
namespace {

TEST(AppVersionTest, ReadsThreePlainDecimalNumbers) {
  EXPECT_EQ(AppVersion::parse("0.0.0"), (AppVersion{0, 0, 0}));
  EXPECT_EQ(AppVersion::parse("1.0.0"), (AppVersion{1, 0, 0}));
  EXPECT_EQ(AppVersion::parse("10.20.30"), (AppVersion{10, 20, 30}));
  // The first number is 2^63 - 1, the largest signed 64-bit value; the refused text
  // 9223372036854775808.0.0 below is one more.
  EXPECT_EQ(AppVersion::parse("9223372036854775807.0.1"), (AppVersion{9223372036854775807, 0, 1}));
}

TEST(AppVersionTest, RefusesEveryOtherText) {
  // The explicit length 6 keeps the zero byte inside the last text of the characters group.
  // Without it the string would end at "1.2" and only repeat the number of parts case.
  const std::vector<std::pair<std::string, std::vector<std::string>>> groups = {
      {"number of parts", {"", "1", "1.2", "1.2.3.4", "1.2.3.", ".1.2"}},
      {"empty parts", {"1..3", "..", "1.2."}},
      {"leading zeros", {"01.2.3", "1.02.3", "1.2.03", "00.1.2", "1.2.00"}},
      {"signs, prefixes, blanks", {"v1.2.3", "+1.2.3", "-1.2.3", "1.-2.3", " 1.2.3", "1.2.3 ", "1. 2.3"}},
      {"other characters and digits",
       {"1.2.3a", "1.2.0x3", "1,2,3", "\xD9\xA1.2.3", "\xEF\xBC\x91.2.3", std::string("1.2\0.3", 6)}},
      {"beyond 64 bits", {"9223372036854775808.0.0", "0.0.99999999999999999999"}},
  };
  for (const auto& [reason, texts] : groups) {
    for (const auto& text : texts) {
      EXPECT_EQ(AppVersion::parse(text), std::nullopt) << reason << ": \"" << text << '"';
    }
  }
}

TEST(AppVersionTest, TextFormReadsBack) {
  for (const std::string text :
       {"0.0.0", "0.4.0", "1.10.0", "10.20.30", "9223372036854775807.9223372036854775807.0"}) {
    const auto version = AppVersion::parse(text);
    ASSERT_TRUE(version) << text;
    EXPECT_EQ(version->description(), text);
  }
  for (const AppVersion version : {AppVersion{0, 0, 7}, AppVersion{3, 0, 12}, AppVersion{100, 2000, 30000}}) {
    EXPECT_EQ(AppVersion::parse(version.description()), version);
  }
  // Printing does not validate: negative fields come out with their signs, although parse refuses
  // such a text.
  EXPECT_EQ((AppVersion{-1, 2, -3}).description(), "-1.2.-3");
}

TEST(AppVersionTest, OrdersFieldByField) {
  // 10 beats 9 as a number, while comparing the texts character by character would put 1.10.0
  // first.
  EXPECT_GT(*AppVersion::parse("1.10.0"), *AppVersion::parse("1.9.9"));
  EXPECT_GT(*AppVersion::parse("2.0.0"), *AppVersion::parse("1.99.99"));
  EXPECT_LT(*AppVersion::parse("1.2.3"), *AppVersion::parse("1.2.4"));
  EXPECT_EQ(*AppVersion::parse("1.2.3"), (AppVersion{1, 2, 3}));
  EXPECT_LE((AppVersion{1, 2, 3}), (AppVersion{1, 2, 3}));
}

TEST(AppVersionTest, HashesByTheThreeFields) {
  // The repeated {1, 2, 3} collapses, leaving three. The two reordered versions stay apart because
  // equality looks at each field in its place.
  const std::unordered_set<AppVersion> versions{{1, 2, 3}, {1, 2, 3}, {3, 2, 1}, {1, 3, 2}};
  EXPECT_EQ(versions.size(), 3u);
  EXPECT_EQ(std::hash<AppVersion>{}(AppVersion{1, 2, 3}),
            std::hash<AppVersion>{}(*AppVersion::parse("1.2.3")));
}

} // namespace
} // namespace velmora

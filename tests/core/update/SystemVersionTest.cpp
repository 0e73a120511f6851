/*
 * Checks a looser form than AppVersion's: one to three decimal numbers, where missing ones are
 * zero and leading zeros are allowed. Several texts can therefore mean one version, and printing
 * settles on a single short form for it. The last test ties the type to the C library that is
 * running.
 */
#include "core/update/SystemVersion.h"

#include <gtest/gtest.h>

#include <gnu/libc-version.h>

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace velmora {
namespace {

TEST(SystemVersionTest, MissingTrailingPartsCountAsZero) {
  const std::vector<std::pair<std::string, SystemVersion>> cases{
      {"14", {14, 0, 0}},     {"14.2", {14, 2, 0}},
      {"14.2.1", {14, 2, 1}}, {"014", {14, 0, 0}},
      {"014.02", {14, 2, 0}}, {"0", {0, 0, 0}},
      {"2.36", {2, 36, 0}},   {"9223372036854775807", {9223372036854775807, 0, 0}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(SystemVersion::parse(text), expected) << text;
}

TEST(SystemVersionTest, RefusesEveryOtherText) {
  for (const std::string text : {"", "14.", ".5", "14..1", "14.2.1.0", "v14", "14.2 ", "+14", "14.-2", "1e3",
                                 "\xD9\xA1\xD9\xA4", "9223372036854775808"}) {
    EXPECT_EQ(SystemVersion::parse(text), std::nullopt) << '"' << text << '"';
  }
}

TEST(SystemVersionTest, PrintsItsShortestFormThatReadsBack) {
  // Only zeros at the end are dropped. {14, 0, 1} keeps its middle zero, since "14.1" would read
  // back as {14, 1, 0}.
  const std::vector<std::pair<SystemVersion, std::string>> cases{
      {{14, 0, 0}, "14"}, {{14, 2, 0}, "14.2"}, {{14, 0, 1}, "14.0.1"},
      {{0, 0, 0}, "0"},   {{2, 36, 0}, "2.36"},
  };
  for (const auto& [version, text] : cases) {
    EXPECT_EQ(version.description(), text);
    EXPECT_EQ(SystemVersion::parse(text), version) << text;
  }
}

TEST(SystemVersionTest, OrdersFieldByField) {
  EXPECT_EQ(SystemVersion::parse("14"), SystemVersion::parse("14.0.0"));
  EXPECT_EQ(SystemVersion::parse("14.0"), SystemVersion::parse("14.0.0"));
  // "14" stands for {14, 0, 0}, and its first field decides before 7 and 9 are looked at.
  EXPECT_LT(*SystemVersion::parse("13.7.9"), *SystemVersion::parse("14"));
  EXPECT_GT(*SystemVersion::parse("2.36"), *SystemVersion::parse("2.4"));
  // "14" and {14, 0, 0} are one value, so two of the three entries remain.
  const std::unordered_set<SystemVersion> versions{{14, 0, 0}, *SystemVersion::parse("14"), {14, 0, 1}};
  EXPECT_EQ(versions.size(), 2u);
}

TEST(SystemVersionTest, TheRunningSystemIsTheCLibrarysVersion) {
  const auto running = SystemVersion::running();
  // The library's own version text goes through the same parser, so this needs a C library that
  // reports one to three plain numbers, and the next line needs at least 2.17.
  EXPECT_EQ(SystemVersion::parse(gnu_get_libc_version()), running);
  EXPECT_GE(running, (SystemVersion{2, 17, 0}));
}

} // namespace
} // namespace velmora

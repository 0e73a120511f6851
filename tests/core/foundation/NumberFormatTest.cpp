/*
 * Fixes the spelling of floating-point numbers: plain decimals within a range of exponents,
 * scientific form outside it, and no more digits than the value needs. The same values go through
 * the double and the float formatter to show where the two part. The layout step, which works on
 * decimal text and an exponent range, is also tested directly with odd input and at its bounds.
 */
#include "core/foundation/NumberFormat.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>

namespace velmora {
namespace {

struct WidthCase {
  double value;
  const char* asDouble;
  const char* asFloat;
};

TEST(NumberFormatTest, LaysOutBothWidthsWithTheirOwnExponentRanges) {
  // The widths differ at both ends: 1e-6 is scientific as a double but plain as a float, while
  // 1e13 is plain as a double but scientific as a float.
  const WidthCase cases[] = {
      {1, "1.0", "1.0"},
      {100, "100.0", "100.0"},
      {-0.0, "-0.0", "-0.0"},
      {0.0, "0.0", "0.0"},
      {0.5, "0.5", "0.5"},
      {12.34, "12.34", "12.34"},
      {0.00001, "0.00001", "0.00001"},
      {0.000001, "1e-6", "0.000001"},
      {0.0000001, "1e-7", "1e-7"},
      {1.5e-7, "1.5e-7", "1.5e-7"},
      {1e12, "1000000000000.0", "1000000000000.0"},
      {1e13, "10000000000000.0", "1e+13"},
      {1e15, "1000000000000000.0", "1e+15"},
      {1e16, "1e+16", "1e+16"},
      {1.5e16, "1.5e+16", "1.5e+16"},
      {-2.5, "-2.5", "-2.5"},
      {-1e20, "-1e+20", "-1e+20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asDouble);
    EXPECT_EQ(NumberFormat::formatDouble(c.value), c.asDouble);
    EXPECT_EQ(NumberFormat::formatFloat(static_cast<float>(c.value)), c.asFloat);
  }
}

TEST(NumberFormatTest, UsesTheFewestDigitsOfEachWidth) {
  EXPECT_EQ(NumberFormat::formatDouble(0.1), "0.1");
  EXPECT_EQ(NumberFormat::formatFloat(0.1f), "0.1");
  // Widened to double, 0.1f is no longer the double nearest to 0.1, so it takes seventeen digits
  // to tell it apart.
  EXPECT_EQ(NumberFormat::formatDouble(static_cast<double>(0.1f)), "0.10000000149011612");
  EXPECT_EQ(NumberFormat::formatDouble(1.0 / 3.0), "0.3333333333333333");
  EXPECT_EQ(NumberFormat::formatDouble(DBL_MAX), "1.7976931348623157e+308");
  EXPECT_EQ(NumberFormat::formatDouble(5e-324), "5e-324");
  EXPECT_EQ(NumberFormat::formatFloat(FLT_MAX), "3.4028235e+38");
  EXPECT_EQ(NumberFormat::formatDouble(123456789012345.6), "123456789012345.6");
}

TEST(NumberFormatTest, DoublesReadBackExactly) {
  // A fixed seed lets a failure be repeated.
  std::mt19937_64 random(20240601);
  std::uniform_int_distribution<std::uint64_t> bits;
  for (int i = 0; i < 20000; ++i) {
    std::uint64_t pattern = bits(random);
    double value;
    // Random bits, unlike random values from an interval, reach very large, very small and
    // negative doubles alike.
    std::memcpy(&value, &pattern, sizeof value);
    // NaN never equals itself, and infinities have no digits to lay out.
    if (!std::isfinite(value)) continue;
    auto text = NumberFormat::formatDouble(value);
    ASSERT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
  }
}

TEST(NumberFormatTest, LayoutNormalisesAnyDecimalText) {
  struct Case {
    const char* input;
    const char* output;
  };
  // An exponent without digits is dropped, so 1.5e gives 1.5. Otherwise the point moves first and
  // surplus zeros go: 0.0012e3 becomes 1.2 and 120e-1 becomes 12.0.
  const Case cases[] = {
      {"1e-07", "1e-7"},
      {"1E+16", "1e+16"},
      {"1e16", "1e+16"},
      {"-0", "-0.0"},
      {"000.000", "0.0"},
      {"12.3400", "12.34"},
      {"0.0012e3", "1.2"},
      {"1.5e", "1.5"},
      {"1.5e+x", "1.5"},
      {"120e-1", "12.0"},
      {".5", "0.5"},
      {"5.", "5.0"},
      {"00123.4500", "123.45"},
      {"1.2345e+16", "1.2345e+16"},
      {"0.000123", "0.000123"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NumberFormat::layout(c.input, NumberFormat::doubleExponents), c.output) << c.input;
}

TEST(NumberFormatTest, ExponentRangeBoundsAreInclusive) {
  // The range applies to the exponent of the leading digit: 1234.5 has exponent 3 and stays plain,
  // 12345 has 4 and does not.
  NumberFormat::ExponentRange range{-2, 3};
  EXPECT_EQ(NumberFormat::layout("0.01", range), "0.01");
  EXPECT_EQ(NumberFormat::layout("0.001", range), "1e-3");
  EXPECT_EQ(NumberFormat::layout("1234.5", range), "1234.5");
  EXPECT_EQ(NumberFormat::layout("12345", range), "1.2345e+4");
}

} // namespace
} // namespace velmora

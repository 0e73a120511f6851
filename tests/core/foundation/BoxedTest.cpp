/*
 * Checks that a boxed string works as an optional with value semantics: copies are independent,
 * equality looks at the contents, and optionals convert in and out. Each test builds its own
 * boxes, so no state passes between them. The comparisons run from a table that puts empty and
 * filled boxes on either side.
 */
#include "core/foundation/Boxed.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velmora {
namespace {

using Text = Boxed<std::string>;

TEST(BoxedTest, CopiesOwnTheirValue) {
  Text original = std::string("first");
  Text copied = original;
  Text assigned;
  assigned = original;
  *copied += " copy";
  assigned->append(" assigned");
  EXPECT_EQ(*original, "first");
  EXPECT_EQ(*copied, "first copy");
  EXPECT_EQ(*assigned, "first assigned");

  // Going through a reference to itself, the box must keep its value; an assignment that dropped
  // the old value before copying would read what it had just destroyed.
  const Text& same = original;
  original = same;
  EXPECT_EQ(*original, "first");

  Text moved = std::move(copied);
  EXPECT_EQ(*moved, "first copy");
  assigned = Text();
  EXPECT_FALSE(assigned);
}

TEST(BoxedTest, ComparesByValueLikeAnOptional) {
  struct Case {
    Text left;
    Text right;
    bool equal;
  };
  const Case cases[] = {
      {Text(), Text(), true},
      {Text(), std::string("a"), false},
      {std::string("a"), Text(), false},
      {std::string("a"), std::string("a"), true},
      {std::string("a"), std::string("b"), false},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(each.left == each.right, each.equal)
        << each.left.optional().value_or("none") << " " << each.right.optional().value_or("none");
    EXPECT_EQ(each.left != each.right, !each.equal);
  }
  EXPECT_TRUE(Text() == std::nullopt);
  EXPECT_FALSE(Text(std::string("a")) == std::nullopt);
  EXPECT_TRUE(Text(std::string("a")) == std::string("a"));
  EXPECT_FALSE(Text() == std::string(""));
}

TEST(BoxedTest, TakesAndGivesOptionals) {
  Text box = std::optional<std::string>("kept");
  EXPECT_EQ(box.optional(), std::optional<std::string>("kept"));
  // An optional without a value empties a box that held one, just as reset() and nullopt do below.
  box = std::optional<std::string>();
  EXPECT_FALSE(box.has_value());
  EXPECT_EQ(box.optional(), std::nullopt);
  box = std::string("xxx");
  EXPECT_EQ(*box, "xxx");
  box.reset();
  EXPECT_FALSE(box);
  box = std::optional<std::string>("again");
  EXPECT_EQ(*box, "again");
  box = std::nullopt;
  EXPECT_FALSE(box.has_value());
}

} // namespace
} // namespace velmora

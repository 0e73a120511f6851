/*
 * Checks the rules that keep speaker names in step between this computer and one object in the
 * storage. Text from the object is decoded into a map of names and a map is encoded back into
 * text, while a separate decision picks fetch, conditional upload or nothing from the local names,
 * the listed object and the last record. Where both sides changed, a merge settles each key
 * against the names last in step. The tests call these functions directly on values, with no
 * storage or files.
 */
#include "core/bucket/BucketSpeakerNames.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using Action = BucketSpeakerNames::Action;
using Names = BucketSpeakerNames::Names;

TEST(BucketSpeakerNamesTest, ReadingCleansTheNamesAsTheSettingsDo) {
  EXPECT_EQ(BucketSpeakerNames::decode(R"({"1": " Team   Lead "})"), (Names{{"1", "Team Lead"}}));
  // An entry whose name is empty is dropped, yet the text still counts as read: the result is an
  // empty map, not nullopt.
  EXPECT_EQ(BucketSpeakerNames::decode(R"({"1": ""})"), Names());
  EXPECT_EQ(BucketSpeakerNames::decode(R"({"a\tb": "x\ny"})"), (Names{{"a b", "x y"}}));
  // One value that is no string refuses the whole text.
  for (const char* unreadable : {R"(["1", "Team Lead"])", R"({"1": 2})", R"({"1": null})", "not json", ""})
    EXPECT_EQ(BucketSpeakerNames::decode(unreadable), std::nullopt) << unreadable;
}

TEST(BucketSpeakerNamesTest, WritingIsPrettyWithSortedKeysAndALineFeed) {
  EXPECT_EQ(BucketSpeakerNames::encoded({{"b", "Bea"}, {"a", "Al \"Jr\""}}),
            "{\n  \"a\": \"Al \\\"Jr\\\"\",\n  \"b\": \"Bea\"\n}\n");
  // No names are still written as an object, since empty text would not decode.
  EXPECT_EQ(BucketSpeakerNames::encoded({}), "{}\n");
}

TEST(BucketSpeakerNamesTest, WhatAPassDoesWithTheObject) {
  const Names names{{"1", "Ann"}};
  const RemoteFile listed{"e1", 10};
  const BucketState::NamesRecord sameRecord{"e1", names};
  const BucketState::NamesRecord olderRecord{"e0", names};
  struct Case {
    std::string name;
    Names local;
    std::optional<RemoteFile> remote;
    std::optional<BucketState::NamesRecord> record;
    std::optional<Action> expected;
  };
  // The ETag tells a change in the storage, the recorded names a change here. With e0 recorded and
  // e1 listed the object is fetched; with e1 on both sides, Anna against the recorded Ann is
  // uploaded on condition that e1 is still there. A vanished object is written anew even when no
  // names are left.
  const Case cases[] = {
      {"nothing anywhere", {}, std::nullopt, std::nullopt, std::nullopt},
      {"names only here", names, std::nullopt, std::nullopt, Action::upload(S3WriteCondition::newObject())},
      {"the object vanished",
       {},
       std::nullopt,
       BucketState::NamesRecord{"e1", {}},
       Action::upload(S3WriteCondition::newObject())},
      {"never synced", names, listed, std::nullopt, Action::fetch()},
      {"changed in the storage", names, listed, olderRecord, Action::fetch()},
      {"in step", names, listed, sameRecord, std::nullopt},
      {"changed here",
       {{"1", "Anna"}},
       listed,
       sameRecord,
       Action::upload(S3WriteCondition::replacing("e1"))},
  };
  for (const auto& c : cases)
    EXPECT_EQ(BucketSpeakerNames::action(c.local, c.remote, c.record), c.expected) << c.name;
}

TEST(BucketSpeakerNamesTest, MergeKeepsChangesHereUnlessTheStorageChangedTheSameKey) {
  struct Case {
    Names base, local, remote, merged;
  };
  // A missing key is a value too, so a removal on one side wins over an unchanged name on the
  // other.
  const Case cases[] = {
      {{{"A", "x"}}, {{"A", "y"}}, {{"A", "x"}}, {{"A", "y"}}},
      {{{"A", "x"}}, {{"A", "y"}}, {{"A", "z"}}, {{"A", "z"}}},
      {{{"A", "x"}}, {}, {{"A", "x"}}, {}},
      {{{"A", "x"}}, {{"A", "x"}}, {}, {}},
      {{}, {{"B", "b"}}, {}, {{"B", "b"}}},
      {{}, {{"B", "b"}}, {{"B", "c"}}, {{"B", "c"}}},
      {{{"A", "x"}, {"C", "c"}},
       {{"A", "x"}, {"C", "c2"}, {"D", "d"}},
       {{"A", "x2"}, {"C", "c"}, {"E", "e"}},
       {{"A", "x2"}, {"C", "c2"}, {"D", "d"}, {"E", "e"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(BucketSpeakerNames::merge(c.base, c.local, c.remote), c.merged);
}

// A name stored here whose answer was lost may come back in another
// computer's merge of it: it is not a change made there.
TEST(BucketSpeakerNamesTest, ANameSentFromHereIsNoChangeMadeElsewhere) {
  struct Case {
    Names base, local, remote, sent, merged;
  };
  // A remote value equal to the sent one counts as unchanged: with y sent and y remote, the local
  // z stays, but a remote w wins. In the last row A was sent as removed, so its absence does not
  // undo z.
  const Case cases[] = {
      {{{"A", "x"}}, {{"A", "z"}}, {{"A", "y"}, {"B", "b"}}, {{"A", "y"}}, {{"A", "z"}, {"B", "b"}}},
      {{}, {{"A", "z"}}, {{"A", "y"}}, {{"A", "y"}}, {{"A", "z"}}},
      {{{"A", "x"}}, {{"A", "z"}}, {{"A", "w"}}, {{"A", "y"}}, {{"A", "w"}}},
      {{{"A", "x"}}, {{"A", "x"}}, {}, {{"A", "x"}}, {}},
      {{{"A", "x"}}, {{"A", "z"}}, {}, {}, {{"A", "z"}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(BucketSpeakerNames::merge(c.base, c.local, c.remote, c.sent), c.merged);
}

} // namespace
} // namespace velmora

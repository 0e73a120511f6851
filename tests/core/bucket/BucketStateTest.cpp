/*
 * Pins down the JSON form of a bucket's sync state and the rules of the calls that change it. A
 * state built in code and a literal text are compared in both directions, so a change to the
 * encoder or the decoder shows up even when the two still agree with each other. Further tests
 * cover which members may be left out, which damaged inputs are refused, and how file records and
 * tombstones move through their steps. The tombstone calls depend on order: a move to the trash is
 * first announced, then confirmed, and may later be withdrawn.
 */
#include "core/bucket/BucketState.h"
#include "core/bucket/BucketInbox.h"
#include "core/foundation/SerdeJSON.h"

#include "BucketTestSupport.h"
#include "support/DamagedJson.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::at;

// The place member of both texts below has to equal this object's fingerprint. The first test
// checks that value on its own, so a changed fingerprint can be told apart from a changed layout.
const BucketPlace examplePlace("Endpoint//", "notes", "velmora/");

// Compared as one whole string, so member order, the two-space indentation and the missing final
// newline all count. Map keys and set entries appear sorted. The file records here have neither a
// settled member nor a file identity, because both are left out at their defaults.
const std::string exampleText = R"({
  "place": "bc115e8f41f2280939fac77d1f5df2565d784e730fd0a44b7fb3ab68faece12d",
  "marker_etag": null,
  "recordings": {
    "rec-1": {
      "audio.ogg": {
        "etag": "900150983cd24fb0d6963f7d28e17f72",
        "sha256": "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
        "size": 3,
        "modified_ms": 1735787045000
      },
      "summary.md": {
        "etag": "d41d8cd98f00b204e9800998ecf8427e",
        "sha256": "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
        "size": 0,
        "modified_ms": 1735787045000
      }
    }
  },
  "speaker_names": {
    "etag": "900150983cd24fb0d6963f7d28e17f72",
    "names": {}
  },
  "uploads": [
    {
      "id": "rec-2",
      "file": "audio.ogg",
      "upload_id": "2"
    }
  ],
  "pending_tombstones": {
    "rec-3": "2025-01-02T03:04:05Z"
  },
  "tombstones_written": [
    "rec-4",
    "rec-5"
  ],
  "inbox": {
    "f7a220cff3846f636acd025a600652cbe8e4e8aad4eb76b4b90ab0d10ec847ef": {
      "etag": "900150983cd24fb0d6963f7d28e17f72",
      "refused": "too_short"
    }
  },
  "inbox_files": 1
})";

// Unset single values are written as null and empty containers as {} or []. Inbox members are
// absent here, since they are written only when set.
const std::string emptyText = R"({
  "place": "bc115e8f41f2280939fac77d1f5df2565d784e730fd0a44b7fb3ab68faece12d",
  "marker_etag": null,
  "recordings": {},
  "speaker_names": null,
  "uploads": [],
  "pending_tombstones": {},
  "tombstones_written": []
})";

// Builds in code the state that exampleText spells out; change the two together.
BucketState exampleState() {
  auto state = BucketState::empty(examplePlace);
  // Set in an order other than the file's, which sorts them.
  state.record("rec-1", "summary.md",
               BucketState::FileRecord{"d41d8cd98f00b204e9800998ecf8427e",
                                       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", 0,
                                       1735787045000});
  state.record("rec-1", "audio.ogg",
               BucketState::FileRecord{"900150983cd24fb0d6963f7d28e17f72",
                                       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", 3,
                                       1735787045000});
  // A record with an etag and no names differs from having no record: this one is written as an
  // object with empty names, the other as null.
  state.speakerNames = BucketState::NamesRecord{"900150983cd24fb0d6963f7d28e17f72", {}};
  state.uploads.push_back({"rec-2", "audio.ogg", "2"});
  state.pendingTombstones["rec-3"] = at("2025-01-02T03:04:05Z");
  state.tombstonesWritten = {"rec-5", "rec-4"};
  // The inbox is keyed by a hash of the object key, so the path itself never appears in the
  // written text.
  state.inbox[BucketInbox::keyHash("inbox/memo.m4a")] =
      BucketState::InboxRecord{"900150983cd24fb0d6963f7d28e17f72", "too_short"};
  state.inboxFiles = 1;
  return state;
}

// Encoding and decoding are each held against a fixed value. A round trip alone would still pass
// if both sides changed the format in the same way, and state files already written would then no
// longer read.
TEST(BucketStateTest, ExampleStateIsWrittenByteForByte) {
  EXPECT_EQ(examplePlace.fingerprint, "bc115e8f41f2280939fac77d1f5df2565d784e730fd0a44b7fb3ab68faece12d");
  EXPECT_EQ(SerdeJSON::encodePretty(exampleState()), exampleText);
  EXPECT_EQ(SerdeJSON::decode<BucketState>(exampleText), exampleState());
}

// The full example is the starting point because it holds nested objects, arrays, numbers and a
// null, which gives damage many kinds of places to land.
TEST(BucketStateTest, DamagedStatesAreRefusedOrReadAsTheyStand) {
  test::expectDamagedCopiesDecodeOrFail<BucketState>({exampleText});
}

TEST(BucketStateTest, EmptyStateWritesTheSevenAlwaysWrittenMembers) {
  EXPECT_EQ(SerdeJSON::encodePretty(BucketState::empty(examplePlace)), emptyText);
  // A file holding only its place reads as the empty state and writes back the same seven members.
  auto onlyPlace = SerdeJSON::decode<BucketState>(
      R"({"place": "bc115e8f41f2280939fac77d1f5df2565d784e730fd0a44b7fb3ab68faece12d"})");
  // Compared through its text, which also shows that members missing from the input come back as
  // explicit nulls and empty containers.
  EXPECT_EQ(SerdeJSON::encodePretty(onlyPlace), emptyText);
}

TEST(BucketStateTest, OptionalMembersAreWrittenOnlyWhenSet) {
  auto state = BucketState::empty(examplePlace);
  // A negative count is kept and written as it stands, not clamped to zero or taken for unset.
  state.inboxFiles = -2;
  state.trashedForTombstones = {"rec-9", "rec-8"};
  // Only the recording is set here, so the written record must skip the refused member altogether
  // and not write it as null.
  state.inbox["h"] = BucketState::InboxRecord{"e", std::nullopt, "rec-7"};
  state.markerETag = "mk";
  // The last value marks the record as not settled. Only false is written; the next record is
  // settled, and its text goes straight from modified_ms to device.
  state.record("rec-6", "a.md", BucketState::FileRecord{"e", "s", 1, 2, false});
  // The device number is 2^64 - 1, which fits no signed 64-bit integer, while the change time is
  // negative. Both must survive, so the two need different signedness on the way through JSON.
  state.record("rec-6", "b.md",
               BucketState::FileRecord{"e", "s", 1, 2, true, FileIdentity{18446744073709551615u, 9, -5}});
  state.speakerNamesSending = std::map<std::string, std::string>{{"spk-1", "Ada"}};
  const auto text = SerdeJSON::encodePretty(state);
  // The searched pieces include line breaks and indentation, so they also prove that nothing was
  // written between the neighbouring members.
  EXPECT_NE(text.find("\"speaker_names_sending\": {\n    \"spk-1\": \"Ada\"\n  }"), std::string::npos);
  EXPECT_NE(text.find("\"modified_ms\": 2,\n        \"settled\": false\n"), std::string::npos);
  EXPECT_NE(text.find("\"modified_ms\": 2,\n        \"device\": 18446744073709551615,\n        \"inode\": "
                      "9,\n        \"changed_ns\": -5\n"),
            std::string::npos);
  EXPECT_NE(text.find("\"marker_etag\": \"mk\""), std::string::npos);
  EXPECT_NE(text.find("\"inbox_files\": -2"), std::string::npos);
  EXPECT_NE(text.find("\"trashed_for_tombstones\": [\n    \"rec-8\",\n    \"rec-9\"\n  ]"),
            std::string::npos);
  EXPECT_NE(text.find("\"h\": {\n      \"etag\": \"e\",\n      \"recording\": \"rec-7\"\n    }"),
            std::string::npos);
  EXPECT_EQ(SerdeJSON::decode<BucketState>(text), state);
}

// At the top level a missing or null member reads as its default, and unknown members are skipped
// at either level. Inside a record, required members must be present and of the right type.
TEST(BucketStateTest, ReadingIsLenientAtTheTopAndStrictInsideTheRecords) {
  const auto emptyWithoutPlace = BucketState();
  struct Case {
    std::string text;
    std::optional<BucketState> read; // none: unreadable
  };
  // The input lists b, a, b; the set drops the repeat and sorts the rest.
  auto repeated = emptyWithoutPlace;
  repeated.tombstonesWritten = {"a", "b"};
  auto withNulls = emptyWithoutPlace;
  withNulls.inbox["h"] = {"e"};
  // Of a file's identity, only the whole counts.
  auto partly = emptyWithoutPlace;
  partly.record("r", "a", BucketState::FileRecord{"e", "s", 3, 1});
  // The rows with a state must read as exactly that state; those with none must throw. Leniency at
  // the top covers absence only: a wrong type, such as "1" for inbox_files or 7 for place, is
  // refused there too. A tombstone time without its zone is also refused.
  const Case cases[] = {
      {"{}", emptyWithoutPlace},
      {R"({"recordings": {"r": {"a": {"etag": "e", "sha256": "s", "size": 3, "modified_ms": 1, "device": 1,
       "inode": 2}}}})",
       partly},
      {R"({"place": null, "recordings": null, "uploads": null, "inbox_files": null})", emptyWithoutPlace},
      {R"({"tombstones_written": ["b", "a", "b"]})", repeated},
      {R"({"inbox": {"h": {"etag": "e", "refused": null, "recording": null}}})", withNulls},
      {R"({"future": 1, "inbox": {"h": {"etag": "e", "later": true}}})", withNulls},
      {"", std::nullopt},
      {"[]", std::nullopt},
      {R"({"recordings": {"r": {"a": {"etag": "e", "sha256": "s", "size": "3", "modified_ms": 1}}}})",
       std::nullopt},
      {R"({"recordings": {"r": {"a": {"etag": "e", "sha256": "s", "size": 3}}}})", std::nullopt},
      {R"({"recordings": {"r": {"a": {"etag": null, "sha256": "s", "size": 3, "modified_ms": 1}}}})",
       std::nullopt},
      {R"({"speaker_names": {"etag": "e"}})", std::nullopt},
      {R"({"speaker_names": {"etag": "e", "names": {"1": 2}}})", std::nullopt},
      {R"({"uploads": [{"id": "r", "file": "f"}]})", std::nullopt},
      {R"({"pending_tombstones": {"r": "yesterday"}})", std::nullopt},
      {R"({"pending_tombstones": {"r": "2025-01-02T03:04:05"}})", std::nullopt},
      {R"({"tombstones_written": [1]})", std::nullopt},
      {R"({"inbox": {"h": {"refused": "too_short"}}})", std::nullopt},
      {R"({"inbox_files": "1"})", std::nullopt},
      {R"({"place": 7})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.read) {
      EXPECT_EQ(SerdeJSON::decode<BucketState>(c.text), *c.read);
    } else {
      EXPECT_THROW(SerdeJSON::decode<BucketState>(c.text), DecodingError);
    }
  }
}

TEST(BucketStateTest, SettingAndRemovingFileRecords) {
  auto state = BucketState::empty(examplePlace);
  const BucketState::FileRecord record{"e", "s", 1, 2};
  // Removing a file that was never recorded must not create an empty entry for its recording.
  state.record("rec-1", "gone.md", std::nullopt);
  EXPECT_TRUE(state.recordings.empty());

  state.record("rec-1", "a.md", record);
  // Removing the last file also removes the recording, so no recording is left with an empty map.
  state.record("rec-1", "a.md", std::nullopt);
  EXPECT_TRUE(state.recordings.empty());

  state.record("rec-1", "a.md", record);
  state.record("rec-1", "b.md", record);
  // Setting an existing name replaces its record, and removing b.md afterwards leaves the
  // recording in place because a.md remains.
  state.record("rec-1", "a.md", BucketState::FileRecord{"f", "s", 1, 2});
  state.record("rec-1", "b.md", std::nullopt);
  EXPECT_EQ(state.recordings, (std::map<std::string, BucketState::FileRecords>{
                                  {"rec-1", {{"a.md", BucketState::FileRecord{"f", "s", 1, 2}}}}}));
}

TEST(BucketStateTest, TrashingForATombstoneDropsTheRecordsOnceMovedAndWithdrawingForgetsIt) {
  auto state = BucketState::empty(examplePlace);
  state.record("rec-1", "a.md", BucketState::FileRecord{"e", "s", 1, 2});
  const auto firstSynced = at("2025-01-02T03:04:05Z");
  state.markTombstoneWritten("rec-1", "etag-own");
  // Announces the move. The file records stay until it is confirmed, so a move that never happened
  // loses nothing.
  state.markMovingToTrash("rec-1", firstSynced, "etag-other");
  EXPECT_FALSE(state.recordings.empty());
  EXPECT_FALSE(state.isPutBack("rec-1", firstSynced)) << "the move may never have been made";
  // The half-finished move has to survive saving and loading, or a restart between the two steps
  // would forget it.
  auto moving = SerdeJSON::decode<BucketState>(SerdeJSON::encodePretty(state));
  EXPECT_EQ(moving, state);
  state.markMovedToTrash("rec-1");
  EXPECT_TRUE(state.recordings.empty());
  EXPECT_TRUE(state.movingToTrash.empty());
  EXPECT_TRUE(state.tombstonesWritten.empty()) << "its own tombstone is no longer the one listed";
  EXPECT_EQ(state.trashedForTombstones, std::set<std::string>{"rec-1"});
  EXPECT_TRUE(state.isPutBack("rec-1", firstSynced));
  // A recording counts as put back only if its first sync time matches the remembered one; a
  // single second's difference is enough to say no.
  EXPECT_FALSE(state.isPutBack("rec-1", at("2025-01-02T03:04:06Z")));
  // A tombstone is unknown only when both etags exist and differ. With no etag given, or none
  // remembered as for rec-2, it counts as known.
  EXPECT_TRUE(state.isKnownTombstone("rec-1", "etag-other"));
  EXPECT_FALSE(state.isKnownTombstone("rec-1", "etag-own"));
  EXPECT_TRUE(state.isKnownTombstone("rec-1", std::nullopt));
  EXPECT_TRUE(state.isKnownTombstone("rec-2", "etag-any"));
  auto read = SerdeJSON::decode<BucketState>(SerdeJSON::encodePretty(state));
  EXPECT_EQ(read, state);

  // Confirming the move has emptied this set, so it is filled again to show that withdrawing
  // clears it along with the trash entries.
  state.tombstonesWritten.insert("rec-1");
  state.markWithdrawn("rec-1");
  EXPECT_TRUE(state.trashedForTombstones.empty());
  EXPECT_TRUE(state.trashedFirstSynced.empty());
  EXPECT_TRUE(state.tombstonesWritten.empty());
  EXPECT_TRUE(state.tombstoneETags.empty());
}

TEST(BucketStateTest, OpenUploadsOfOneFileStaySeparateInOrder) {
  auto state = BucketState::empty(examplePlace);
  // Both uploads name the same recording and file, and their ids are in descending order. Keying
  // by file would merge them, and sorting would swap them.
  state.uploads = {{"rec-1", "audio.ogg", "b"}, {"rec-1", "audio.ogg", "a"}};
  auto read = SerdeJSON::decode<BucketState>(SerdeJSON::encodePretty(state));
  EXPECT_EQ(read.uploads, state.uploads);
}

} // namespace
} // namespace velmora

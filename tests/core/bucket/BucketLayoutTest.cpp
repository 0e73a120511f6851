/*
 * Pins down how storage keys are built under a prefix and how a listing of such keys is sorted
 * back into roles. The layout tests go both ways: first from IDs and names to keys, then from
 * hand-made entries to a listing whose roles and counts are compared. The inbox tests check which
 * keys count as files and how an object's name, extension, ID and key hash follow from its key and
 * ETag. The last tests hold the exact bytes of the marker and the tombstone, and what decoding
 * refuses.
 */
#include "core/bucket/BucketLayout.h"
#include "core/bucket/BucketInbox.h"
#include "core/bucket/BucketMarker.h"
#include "core/bucket/BucketTombstone.h"
#include "core/foundation/Digest.h"

#include "BucketTestSupport.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::at;

// The defaults serve cases where the key alone decides; the modification time stays unset.
S3Listing::Entry entry(std::string key, std::string etag = "e", std::int64_t size = 1) {
  return {std::move(key), std::move(etag), size, std::nullopt};
}

TEST(BucketLayoutTest, KeysUnderThePrefix) {
  BucketLayout layout("velmora/");
  EXPECT_EQ(layout.marker(), "velmora/velmora.json");
  EXPECT_EQ(layout.speakerNames(), "velmora/settings/speaker-names.json");
  EXPECT_EQ(layout.object("rec-1", "audio.ogg"), "velmora/recordings/rec-1/audio.ogg");
  EXPECT_EQ(layout.tombstone("rec-1"), "velmora/deleted/rec-1.json");
  // An inbox key already starts with "inbox/", so just the prefix goes in front. InboxObject holds
  // its key in this same relative form.
  EXPECT_EQ(layout.inbox("inbox/a/talk.mp3"), "velmora/inbox/a/talk.mp3");
  // The prefix brings its own slash. With an empty one the key starts at "recordings/", with no
  // slash before it.
  EXPECT_EQ(BucketLayout("").object("r", "n"), "recordings/r/n");
}

TEST(BucketLayoutTest, EmptyListing) { EXPECT_EQ(BucketLayout("velmora/").read({}), BucketListing()); }

// Where each listed key lands.
TEST(BucketLayoutTest, SortsEachKeyIntoOneRole) {
  enum class Role { marker, speakerNames, tombstone, recording, inbox, ignored };
  struct Case {
    std::string key;
    Role role;
  };
  // Most ignored keys are near misses of an accepted one. A tombstone's ".json" must be lower case
  // while an inbox extension may be "M4A", and a dotted name is refused in a recording, yet
  // ".manifest.json" is taken.
  const Case cases[] = {
      {"velmora/velmora.json", Role::marker},
      {"velmora/sub/velmora.json", Role::ignored},
      {"other/velmora.json", Role::ignored},
      {"velmora/settings/speaker-names.json", Role::speakerNames},
      {"velmora/settings/other.json", Role::ignored},
      {"velmora/deleted/rec-1.json", Role::tombstone},
      {"velmora/deleted/rec-1.JSON", Role::ignored},
      {"velmora/deleted/.json", Role::ignored},
      {"velmora/deleted/bad id.json", Role::ignored},
      {"velmora/deleted/a/b.json", Role::ignored},
      {"velmora/recordings/rec-1/.manifest.json", Role::recording},
      {"velmora/recordings/rec-1/audio.ogg", Role::recording},
      {"velmora/recordings/rec-1/", Role::ignored},
      {"velmora/recordings/rec-1/sub/x.md", Role::ignored},
      {"velmora/recordings//x.md", Role::ignored},
      {"velmora/recordings/rec-1/audio.ogg.part", Role::ignored},
      {"velmora/recordings/rec-1/.hidden", Role::ignored},
      {"velmora/recordings/bad.id/x.md", Role::ignored},
      {"velmora/inbox/talk.mp3", Role::inbox},
      {"velmora/inbox/2026/march/Talk.M4A", Role::inbox},
      {"velmora/inbox/notes.txt", Role::ignored},
      {"velmora/inbox/.talk.mp3", Role::ignored},
      {"velmora/", Role::ignored},
      {"velmora/x", Role::ignored},
  };
  BucketLayout layout("velmora/");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // One key per listing, so each role holds 0 or 1 entries and a key that landed in two roles
    // would fail.
    auto listing = layout.read({entry(c.key)});
    EXPECT_EQ(listing.count, 1);
    // An ignored key is still counted: "velmora/x" gives count 1 and ignored 1.
    EXPECT_EQ(listing.ignored, c.role == Role::ignored ? 1 : 0);
    EXPECT_EQ(listing.marker.has_value(), c.role == Role::marker);
    EXPECT_EQ(listing.speakerNames.has_value(), c.role == Role::speakerNames);
    EXPECT_EQ(listing.tombstones.size(), c.role == Role::tombstone ? 1u : 0u);
    EXPECT_EQ(listing.recordings.size(), c.role == Role::recording ? 1u : 0u);
    EXPECT_EQ(listing.inbox.size(), c.role == Role::inbox ? 1u : 0u);
  }
}

TEST(BucketLayoutTest, ListingKeepsEachObjectUnderItsRole) {
  const auto modified = at("2025-01-02T03:04:05Z");
  auto listing = BucketLayout("velmora/")
                     .read({
                         {"velmora/recordings/rec-1/audio.ogg", "a1", 10, modified},
                         {"velmora/recordings/rec-1/.manifest.json", "m1", 2, std::nullopt},
                         {"velmora/recordings/rec-2/audio.ogg", "a2", 11, std::nullopt},
                         {"velmora/deleted/rec-3.json", "t", 5, std::nullopt},
                         {"velmora/velmora.json", "mk", 7, std::nullopt},
                         {"velmora/inbox/2026/march/Talk.M4A", "i", 9, std::nullopt},
                         {"velmora/inbox/talk.mp3", "j", 8, std::nullopt},
                         {"elsewhere", "x", 1, std::nullopt},
                     });
  EXPECT_EQ(listing.recordings.at("rec-1").at("audio.ogg"), (RemoteFile{"a1", 10, modified}));
  // The manifest decides: rec-2 has its audio in the listing but no .manifest.json, so it does not
  // count as a recording that is there.
  EXPECT_TRUE(listing.hasRecording("rec-1"));
  EXPECT_FALSE(listing.hasRecording("rec-2"));
  EXPECT_FALSE(listing.hasRecording("rec-9"));
  // The set holds the bare ID, with "velmora/deleted/" and ".json" taken off.
  EXPECT_EQ(listing.tombstones, std::set<std::string>{"rec-3"});
  EXPECT_EQ(listing.marker, (RemoteFile{"mk", 7, std::nullopt}));
  ASSERT_EQ(listing.inbox.size(), 2u);
  // The prefix is stripped, while "inbox/", the subfolders and the letter case stay as listed.
  EXPECT_EQ(listing.inbox[0], (InboxObject{"inbox/2026/march/Talk.M4A", {"i", 9, std::nullopt}}));
  EXPECT_EQ(listing.inbox[1].key, "inbox/talk.mp3");
  EXPECT_EQ(listing.ignored, 1);
  // Three recording files, one tombstone, one marker, two inbox files and one ignored key make 8.
  EXPECT_EQ(listing.count, 8);
}

TEST(BucketLayoutTest, WithAnEmptyPrefixEveryKeyIsRelative) {
  auto listing = BucketLayout("").read({entry("velmora.json"), entry("recordings/r/.manifest.json")});
  EXPECT_TRUE(listing.marker);
  EXPECT_TRUE(listing.hasRecording("r"));
  EXPECT_EQ(listing.ignored, 0);
}

TEST(BucketLayoutTest, InboxFiles) {
  struct Case {
    std::string key;
    bool isFile;
  };
  // A known extension is not enough: the name must not start with a dot or end in a slash. The
  // folder "inbox/" is matched by case, the extension is not.
  const Case cases[] = {
      {"inbox/a.mp3", true},   {"inbox/b.M4A", true},  {"inbox/x/y/c.flac", true},
      {"inbox/d.opus", true},  {"inbox/e.mov", true},  {"inbox/notes.txt", false},
      {"inbox/.e.mp3", false}, {"inbox/.mp3", false},  {"inbox/noextension", false},
      {"inbox/dir/", false},   {"Inbox/a.mp3", false}, {"inbox/x.mp3/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(BucketInbox::isFile(c.key), c.isFile) << c.key;
}

TEST(BucketLayoutTest, InboxNamesExtensionsIDsAndKeyHashes) {
  InboxObject object{"inbox/talk.final.mp3", {"etag-1", 1, std::nullopt}};
  // The last dot splits the name, so "talk.final.mp3" keeps "talk.final".
  EXPECT_EQ(object.name(), "talk.final");
  EXPECT_EQ(object.fileExtension(), "mp3");
  EXPECT_EQ((InboxObject{"inbox/x/README", {}}).fileExtension(), "");
  EXPECT_EQ((InboxObject{"inbox/x/README", {}}).name(), "README");

  // The ID hashes the relative key, a newline and the ETag, so an object replaced under the same
  // key gets a new ID, while its key hash stays.
  const auto digest = Digest::sha256Hex("inbox/talk.final.mp3\netag-1");
  EXPECT_EQ(object.id(), "inbox-" + digest.substr(0, 32));
  // Six characters of "inbox-" and 32 hex digits.
  EXPECT_EQ(object.id().size(), 38u);
  EXPECT_NE(object.id(), BucketInbox::id("inbox/talk.final.mp3", "etag-2"));
  EXPECT_EQ(object.keyHash(), Digest::sha256Hex("inbox/talk.final.mp3"));
  // The example key of the storage state file.
  EXPECT_EQ(BucketInbox::keyHash("inbox/memo.m4a"),
            "f7a220cff3846f636acd025a600652cbe8e4e8aad4eb76b4b90ab0d10ec847ef");
  // The prefix plays no part: an object listed under any prefix gets the same ID.
  auto listing = BucketLayout("other/").read({{"other/inbox/talk.final.mp3", "etag-1", 1, std::nullopt}});
  EXPECT_EQ(listing.inbox.at(0).id(), object.id());
}

TEST(BucketLayoutTest, MarkerBytesAndReading) {
  BucketMarker marker{1, at("2026-03-01T09:30:00Z")};
  EXPECT_EQ(marker.encoded(), "{\n  \"schema_version\": 1,\n  \"created_at\": \"2026-03-01T09:30:00Z\"\n}\n");
  EXPECT_EQ(BucketMarker::decode(marker.encoded()), marker);
  EXPECT_EQ(BucketMarker::decode(R"({"schema_version": 1})"), std::nullopt);
  // The offset is turned into UTC, 09:30+01:00 becoming 08:30Z. An unknown field is passed over,
  // and version 2 is decoded as it stands, so judging the version is left to the caller.
  EXPECT_EQ(
      BucketMarker::decode(R"({"schema_version": 2, "created_at": "2026-03-01T09:30:00+01:00", "x": 1})"),
      (BucketMarker{2, at("2026-03-01T08:30:00Z")}));
  EXPECT_EQ(BucketMarker::decode(R"({"schema_version": 1, "created_at": "2026-03-01 09:30"})"), std::nullopt);
  // A version in quotes is not converted to a number; the whole marker is refused.
  EXPECT_EQ(BucketMarker::decode(R"({"schema_version": "1", "created_at": "2026-03-01T09:30:00Z"})"),
            std::nullopt);
  EXPECT_EQ(BucketMarker::decode("not json"), std::nullopt);
}

TEST(BucketLayoutTest, TombstoneBytes) {
  BucketTombstone tombstone{at("2025-01-02T03:04:05.5Z")};
  // The half second is written as ".5", not padded to three digits.
  EXPECT_EQ(tombstone.encoded(), "{\n  \"deleted_at\": \"2025-01-02T03:04:05.5Z\"\n}\n");
  EXPECT_EQ(BucketTombstone::decode(tombstone.encoded()), tombstone);
  EXPECT_EQ(BucketTombstone::decode("{}"), std::nullopt);
}

} // namespace
} // namespace velmora

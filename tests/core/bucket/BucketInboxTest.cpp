/*
 * Tests the two decisions about inbox files without any storage: plan says what a pull should
 * import and which records to keep, and deletions says which files a push may remove. Both work on
 * a listing and on records stored under the hash of an object's key. The tests feed the records
 * kept by plan into deletions, as a sync does. A file is removed only when its recording, or the
 * one already holding its audio, is in the storage, pushed or deleted.
 */
#include "core/bucket/BucketInbox.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

InboxObject object(std::string key, std::string etag, std::int64_t size = 100) {
  return {std::move(key), {std::move(etag), size, std::nullopt}};
}

// Keeps the order of the objects, so a comparison of keys also checks sorting.
std::vector<std::string> keysOf(const std::vector<InboxObject>& objects) {
  std::vector<std::string> keys;
  for (const auto& o : objects) keys.push_back(o.key);
  return keys;
}

// The state of one inbox object across syncs: what the pull plans and what
// the push deletes.
TEST(BucketInboxTest, LifeOfOneInboxObject) {
  const auto file = object("inbox/talk.mp3", "e1");
  const auto id = file.id();
  const auto hash = file.keyHash();
  // The first group of fields is the situation: the records from earlier syncs, the ids in the
  // local archive, a change to the listing, and the ids pushed in this pass. The rest is what plan
  // and deletions must make of it.
  struct Case {
    std::string name;
    std::map<std::string, BucketState::InboxRecord> records;
    std::set<std::string> archive;
    std::function<void(BucketListing&)> listing;
    std::set<std::string> pushed;
    bool imported;
    std::map<std::string, BucketState::InboxRecord> keptRecords;
    std::int64_t refused;
    bool deleted;
  };
  // A record speaks only for the entity tag it holds. These two match the file's e1, one with a
  // reason for refusal and one naming the recording that already holds the audio.
  const BucketState::InboxRecord tooShort{"e1", "too_short"};
  const BucketState::InboxRecord heldByOld{"e1", std::nullopt, "rec-old"};
  auto none = [](BucketListing&) {};
  // Two rows show the limits. A refused file stays in the inbox even if its id is among those
  // pushed, and is counted as refused. In the replaced row the record has e0 and the file e1, so
  // the old refusal is dropped and the file is imported. A file whose audio is held by rec-old
  // follows that recording: it stays until rec-old is listed, pushed or has a tombstone.
  const Case cases[] = {
      {"new", {}, {}, none, {}, true, {}, 0, false},
      {"imported, not yet pushed", {}, {id}, none, {}, false, {}, 0, false},
      {"imported and pushed in this pass", {}, {id}, none, {id}, false, {}, 0, true},
      {"its recording is in the storage",
       {},
       {},
       [&](BucketListing& l) {
         l.recordings[id][".manifest.json"] = {"m", 1};
       },
       {},
       false,
       {},
       0,
       true},
      {"refused", {{hash, tooShort}}, {}, none, {id}, false, {{hash, tooShort}}, 1, false},
      {"replaced under the same key", {{hash, {"e0", "too_short"}}}, {}, none, {}, true, {}, 0, false},
      {"already there, holder not yet in the storage",
       {{hash, heldByOld}},
       {},
       none,
       {},
       false,
       {{hash, heldByOld}},
       0,
       false},
      {"already there, holder in the storage",
       {{hash, heldByOld}},
       {},
       [](BucketListing& l) {
         l.recordings["rec-old"][".manifest.json"] = {"m", 1};
       },
       {},
       false,
       {{hash, heldByOld}},
       0,
       true},
      {"already there, holder pushed",
       {{hash, heldByOld}},
       {},
       none,
       {"rec-old"},
       false,
       {{hash, heldByOld}},
       0,
       true},
      {"already there, holder deleted",
       {{hash, heldByOld}},
       {},
       [](BucketListing& l) { l.tombstones.insert("rec-old"); },
       {},
       false,
       {{hash, heldByOld}},
       0,
       true},
      // Its recording was deleted: not imported again, and deleted.
      {"its recording was deleted",
       {},
       {},
       [&](BucketListing& l) { l.tombstones.insert(id); },
       {},
       false,
       {},
       0,
       true},
      {"its recording was deleted and is still listed",
       {},
       {id},
       [&](BucketListing& l) {
         l.tombstones.insert(id);
         l.recordings[id][".manifest.json"] = {"m", 1};
       },
       {id},
       false,
       {},
       0,
       true},
      // Earlier versions refused such a file for ever.
      {"refused for its deleted recording",
       {{hash, {"e1", "recording_deleted"}}},
       {},
       [&](BucketListing& l) { l.tombstones.insert(id); },
       {},
       false,
       {},
       0,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BucketListing listing;
    listing.inbox.push_back(file);
    c.listing(listing);
    // The records of the row refused for a deleted recording do not survive this call: the
    // tombstone outranks the refusal, so the file is neither counted as refused nor kept.
    auto plan = BucketInbox::plan(listing, c.archive, c.records);
    EXPECT_EQ(plan.imports.size(), c.imported ? 1u : 0u);
    EXPECT_EQ(plan.records, c.keptRecords);
    EXPECT_EQ(plan.refused, c.refused);
    // The push works with the records the pull kept, and without them when
    // the pass imported nothing.
    EXPECT_EQ(BucketInbox::deletions(listing, plan.records, c.pushed).size(), c.deleted ? 1u : 0u);
    EXPECT_EQ(BucketInbox::deletions(listing, c.records, c.pushed).size(), c.deleted ? 1u : 0u);
  }
}

TEST(BucketInboxTest, AFileOfARecordingDeletedHereIsDeletedOnceItsTombstoneIsOut) {
  const auto file = object("inbox/talk.mp3", "e1");
  BucketListing listing;
  listing.inbox.push_back(file);
  // The fourth argument holds ids deleted on this machine whose tombstones are not in the listing
  // yet. Without it this would be the new file of the table above and would be imported again.
  const auto plan = BucketInbox::plan(listing, {}, {}, {file.id()});
  EXPECT_EQ(plan, BucketInbox::Plan{});
  EXPECT_TRUE(BucketInbox::deletions(listing, plan.records, {}).empty());
  // The push wrote its tombstone.
  EXPECT_EQ(keysOf(BucketInbox::deletions(listing, plan.records, {file.id()})),
            std::vector<std::string>{"inbox/talk.mp3"});
}

TEST(BucketInboxTest, ImportsSmallFilesFirstThenByKey) {
  BucketListing listing;
  // The two files of 1000 bytes are listed with b before a, so only the comparison by key can put
  // a first. The file of 1024 bytes follows, and the largest comes last although it is listed
  // first.
  listing.inbox = {object("inbox/z.mp3", "a", 1'000'000), object("inbox/b.mp3", "b", 1000),
                   object("inbox/a.mp3", "c", 1000), object("inbox/y.mp3", "d", 1024)};
  EXPECT_EQ(keysOf(BucketInbox::plan(listing, {}, {}).imports),
            (std::vector<std::string>{"inbox/a.mp3", "inbox/b.mp3", "inbox/y.mp3", "inbox/z.mp3"}));
}

TEST(BucketInboxTest, RecordsOfObjectsNoLongerListedAreDropped) {
  BucketListing listing;
  listing.inbox = {object("inbox/a.mp3", "e")};
  // Both records hold the same tag and refusal and differ only in their key. The one for gone.mp3
  // matches no listed object and is dropped, so records do not pile up for files that have left
  // the inbox.
  std::map<std::string, BucketState::InboxRecord> records{
      {BucketInbox::keyHash("inbox/gone.mp3"), {"e", "not_audio"}},
      {BucketInbox::keyHash("inbox/a.mp3"), {"e", "not_audio"}},
  };
  auto plan = BucketInbox::plan(listing, {}, records);
  EXPECT_EQ(plan.records.size(), 1u);
  EXPECT_TRUE(plan.records.contains(BucketInbox::keyHash("inbox/a.mp3")));
}

TEST(BucketInboxTest, AnEmptyInboxPlansNothing) {
  EXPECT_EQ(BucketInbox::plan({}, {}, {}), BucketInbox::Plan());
  EXPECT_TRUE(BucketInbox::deletions({}, {}, {}).empty());
}

} // namespace
} // namespace velmora

/*
 * Pins down which ids and file names count as safe, which files a manifest leads to and in what
 * order, and how a file is sorted into a kind. The id and name rules are tables of input and
 * verdict. The manifest tests start from a recording with one audio file and add or remove
 * entries, then compare two answers: names, which silently leaves out an unsafe entry, and
 * hasOnlySafeNames, which tells that the manifest holds one.
 */
#include "core/bucket/BucketFiles.h"
#include "core/archive/ArchiveLayout.h"

#include "BucketTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velmora {
namespace {

using BucketFiles::Kind;
using test::at;

TEST(BucketFilesTest, SafeIDs) {
  struct Case {
    std::string id;
    bool safe;
  };
  // The length limit lies between 128, accepted, and 129, refused. An underscore or hyphen is fine
  // inside an id but not as its first character, while a digit may come first. The literal with
  // the accented letter is split in two because a hex escape would otherwise take the following c
  // as another digit.
  const Case cases[] = {
      {"", false},
      {std::string(129, 'a'), false},
      {std::string(128, 'a'), true},
      {"_rec", false},
      {"-rec", false},
      {"rec.1", false},
      {"rec 1", false},
      {"rec/1", false},
      {"r\xC3\xA9"
       "c",
       false},
      {"local-0123abcd", true},
      {"inbox-0123abcd", true},
      {"7_A-z", true},
  };
  for (const auto& c : cases) EXPECT_EQ(BucketFiles::isSafeID(c.id), c.safe) << c.id;
}

TEST(BucketFilesTest, SafeNames) {
  struct Case {
    std::string name;
    bool safe;
  };
  // A leading dot is refused except in the four names listed first. The suffix check minds case:
  // x.part is refused and x.Part is not. The name with a zero byte is built with an explicit
  // length of 3, since the literal alone would end after the a.
  const Case cases[] = {
      {".manifest.json", true},
      {".transcript.json", true},
      {".transcript.clean.json", true},
      {".transcript.edits.json", true},
      {".DS_Store", false},
      {".", false},
      {"..", false},
      {".hidden", false},
      {"audio.ogg.part", false},
      {"x.part", false},
      {"x.Part", true},
      {"notes.tmp-1A2B", false},
      {"a\tb", false},
      {"a\x1F"
       "b",
       false},
      {"a\x7F"
       "b",
       false}, // delete (Cc)
      {"a b~", true},
      {"a\xE2\x80\x8B"
       "b",
       false}, // zero-width space (Cf)
      {"a\xC2\xAD"
       "b",
       false}, // soft hyphen (Cf)
      {std::string("a\0b", 3), false},
      {std::string(200, 'x'), true},
      {std::string(201, 'x'), false},
      {[] {
         std::string name;
         // A hundred letters of two bytes each make 200 bytes, so this name fits the limit of 200
         // whether it is counted in bytes or in characters.
         for (int i = 0; i < 100; ++i) name += "\xC3\xA9";
         return name;
       }(),
       true},
      {"", false},
      {"a/b", false},
      {"bad\xFF", false},
      {"summary.md", true},
  };
  for (const auto& c : cases) EXPECT_EQ(BucketFiles::isSafeName(c.name), c.safe) << c.name;
}

// A manifest the storage brings names only safe files: none of them can be
// the name the archive sets a losing manifest aside under.
TEST(BucketFilesTest, NoSafeNameIsANameTheArchiveSetsAManifestAsideUnder) {
  for (const auto* leaf : {"2025-03-03_0905", "2025-03-03_0905 Weekly call", "audio", "", "."})
    for (const auto* id : {"rec-1", "manifest"})
      EXPECT_FALSE(BucketFiles::isSafeName(ArchiveLayout::setAsideManifestName(leaf, id)))
          << leaf << " " << id;
}

Manifest fullManifest() {
  auto manifest = test::audioManifest("rec-1", at("2025-01-02T03:04:05Z"));
  TranscriptEntry transcript;
  transcript.file = "transcript.md";
  transcript.rawFile = ".transcript.json";
  transcript.speakerSamples = std::vector<std::string>{"speaker-1.ogg", "speaker-2.ogg"};
  manifest.transcript = transcript;
  manifest.cleanup = CleanupEntry{".transcript.clean.json", "anthropic", "m", "", {}};
  manifest.summary = SummaryEntry{"Title", "summary.md", "anthropic", "m", "", {}};
  manifest.video = VideoEntry{"video.mov", 10, 1000};
  return manifest;
}

TEST(BucketFilesTest, NamesFollowTheManifestsFileListThenTheManifest) {
  // The edits file is expected although fullManifest sets no field to that name; the manifest
  // without a transcript, tested below, does not yield it.
  EXPECT_EQ(BucketFiles::names(fullManifest()),
            (std::vector<std::string>{"transcript.md", ".transcript.json", ".transcript.edits.json",
                                      "speaker-1.ogg", "speaker-2.ogg", ".transcript.clean.json",
                                      "summary.md", "audio.ogg", "video.mov", ".manifest.json"}));
  EXPECT_TRUE(BucketFiles::hasOnlySafeNames(fullManifest()));
}

TEST(BucketFilesTest, NamesWithoutTranscriptRepeatsOrUnsafeEntries) {
  auto plain = test::audioManifest("rec-1", at("2025-01-02T03:04:05Z"));
  EXPECT_EQ(BucketFiles::names(plain), (std::vector<std::string>{"audio.ogg", ".manifest.json"}));

  auto shared = plain;
  // Cleanup and summary point at the same file, which must appear once, at the place of its first
  // mention.
  shared.cleanup = CleanupEntry{"notes.md", "p", "m", "", {}};
  shared.summary = SummaryEntry{"T", "notes.md", "p", "m", "", {}};
  EXPECT_EQ(BucketFiles::names(shared),
            (std::vector<std::string>{"notes.md", "audio.ogg", ".manifest.json"}));

  // One name climbs out of the folder and the other is hidden. Both vanish from the list, so only
  // hasOnlySafeNames shows that the manifest named them.
  for (const char* unsafe : {"../x", ".hidden"}) {
    auto manifest = plain;
    manifest.summary = SummaryEntry{"T", unsafe, "p", "m", "", {}};
    EXPECT_EQ(BucketFiles::names(manifest), (std::vector<std::string>{"audio.ogg", ".manifest.json"}))
        << unsafe;
    EXPECT_FALSE(BucketFiles::hasOnlySafeNames(manifest)) << unsafe;
  }

  // The manifest's own name passes isSafeName, yet an entry that claims it makes the manifest
  // unsafe. In the list it keeps the place of the summary, before the audio, and is not added a
  // second time at the end.
  auto selfListing = plain;
  selfListing.summary = SummaryEntry{"T", ".manifest.json", "p", "m", "", {}};
  EXPECT_EQ(BucketFiles::names(selfListing), (std::vector<std::string>{".manifest.json", "audio.ogg"}));
  EXPECT_FALSE(BucketFiles::hasOnlySafeNames(selfListing));

  // A missing audio entry is not an unsafe one.
  auto bare = plain;
  bare.audio.reset();
  EXPECT_TRUE(BucketFiles::hasOnlySafeNames(bare));
}

TEST(BucketFilesTest, KindOfAFile) {
  auto manifest = test::audioManifest("rec-1", at("2025-01-02T03:04:05Z"));
  manifest.audio->file = "take-1.m4a";
  manifest.video = VideoEntry{"screen.mov", 1, 1};
  struct Case {
    std::string name;
    const Manifest* manifest;
    Kind kind;
  };
  // Without a manifest the name alone decides, so audio.mp3 is audio and take-1.m4a is merely
  // derived. With the manifest, the file its audio entry names becomes audio whatever it is
  // called. The match minds case, as Audio.ogg shows.
  const Case cases[] = {
      {"audio.mp3", nullptr, Kind::audio},      {"take-1.m4a", &manifest, Kind::audio},
      {"take-1.m4a", nullptr, Kind::derived},   {"video.mov", nullptr, Kind::video},
      {"screen.mov", &manifest, Kind::video},   {".manifest.json", &manifest, Kind::manifest},
      {"summary.md", &manifest, Kind::derived}, {"Audio.ogg", nullptr, Kind::derived},
  };
  for (const auto& c : cases) EXPECT_EQ(BucketFiles::kind(c.name, c.manifest), c.kind) << c.name;
}

TEST(BucketFilesTest, KindsOrderByRawValue) {
  EXPECT_EQ(BucketFiles::kindFromRawValue(4), std::nullopt);
  EXPECT_EQ(BucketFiles::kindFromRawValue(-1), std::nullopt);
  EXPECT_EQ(BucketFiles::kindFromRawValue(2), Kind::video);
  // The kinds start in exactly the reverse of the expected order, so an ordering that did nothing
  // would fail the comparison.
  std::vector<Kind> kinds{Kind::manifest, Kind::derived, Kind::video, Kind::audio};
  std::sort(kinds.begin(), kinds.end());
  EXPECT_EQ(kinds, (std::vector<Kind>{Kind::derived, Kind::audio, Kind::video, Kind::manifest}));
  EXPECT_FALSE(BucketFiles::isEssential(Kind::derived));
  EXPECT_TRUE(BucketFiles::isEssential(Kind::audio));
}

} // namespace
} // namespace velmora

/*
 * Checks how a change of the configured speaker names reaches transcripts that are already stored.
 * A real pass first transcribes two recordings, one with a voice of the library and one without;
 * then names are applied and the Markdown, the counts and the state file are compared. The
 * fingerprint in the state file decides whether there is work at all, so the tests follow when it
 * is written, kept back or cleared. A separate read-only check renders again in memory and tells
 * whether the stored Markdown still fits the names.
 */
#include "core/transcribe/SpeakerNames.h"

#include "PassFixture.h"
#include "core/archive/ArchiveError.h"
#include "core/transcribe/TranscriptEdits.h"
#include "core/transcribe/TranscriptRenderCheck.h"
#include "core/transcribe/TranscriptRendering.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::ScriptedEngine;
using Names = Transcript::Names;

// An identified voice of the speaker library, then an anonymous one.
RawTranscript libraryAnswer() {
  return {R"({"language_code":"en","text":"Hi. Yes.","words":[)"
          R"({"text":"Hi.","type":"word","start":0.1,"end":0.5,"speaker_id":"voice_anna"},)"
          R"({"text":"Yes.","type":"word","start":1.0,"end":1.5,"speaker_id":"speaker_0"}]})"};
}

// Starts with both recordings transcribed without any names, so the library voice first shows
// under its bare ID and no fingerprint is stored yet.
class SpeakerNamesTest : public test::PassFixture {
protected:
  Config config = archiveConfig();

  // "library" names a voice of the speaker library, "anonymous" does not.
  void SetUp() override {
    put("library", 1);
    put("anonymous", 2);
    const auto engine = std::make_shared<ScriptedEngine>();
    // Only one step is scripted. The first call of the pass must be the one for "library", which
    // started a minute earlier; the second call finds the script empty and gets the default answer
    // of an anonymous voice.
    engine->then(libraryAnswer);
    pass(engine).run({}, clock);
  }

  std::optional<SpeakerNames::Counts> apply(Names names) {
    // Replaces the whole table of names, so a second call does not add to the names of the first.
    config.settings.transcription.speakerNames = std::move(names);
    return SpeakerNames::apply(config, "UTC");
  }
  std::string markdown(const std::string& id) const { return test::readFile(folder(id) / "transcript.md"); }
  // Takes the names as an argument rather than from `config`, so a test can ask about names that
  // were not applied.
  TranscriptRenderCheck::Counts check(const Names& names) const {
    return TranscriptRenderCheck::run(archive, names);
  }
};

TEST(SpeakerNamesFingerprintTest, SeparatesEveryChangeOfNamesOrArchiveFolder) {
  const std::filesystem::path archive = "/data/archive";
  const auto base = SpeakerNames::fingerprint({{"A", "B"}}, archive);
  ASSERT_TRUE(base);
  // A SHA-256 in hexadecimal has 64 digits.
  EXPECT_EQ(base->size(), 64u);
  // Having no names has no fingerprint, which matches a state file that never stored one. That is
  // why an archive without names needs no rendering.
  EXPECT_EQ(SpeakerNames::fingerprint({}, archive), std::nullopt);
  EXPECT_EQ(SpeakerNames::fingerprint({{"A", "B"}}, "/data/./archive/"), base) << "the same folder";
  // The first row holds the same letters as the base, "AB" and "" against "A" and "B", so joining
  // keys and values without a boundary would make the two collide. The others change a value, the
  // folder and the number of names.
  for (const auto& [names, folder] :
       std::vector<std::pair<Names, std::filesystem::path>>{{{{"AB", ""}}, archive},
                                                            {{{"A", "C"}}, archive},
                                                            {{{"A", "B"}}, "/data/moved"},
                                                            {{{"A", "B"}, {"C", "D"}}, archive}})
    EXPECT_NE(SpeakerNames::fingerprint(names, folder), base) << folder;
}

TEST_F(SpeakerNamesTest, NewNamesRewriteOnlyTheTranscriptsThatShowThemAndAreRememberedInTheStateFile) {
  const auto anonymous = markdown("anonymous");
  // Put there as a witness: storing the fingerprint has to update the state, not replace it, or
  // this queued recording would be lost.
  setState([](TranscriptionState& state) { state.retranscribe = {"library"}; });

  const auto counts = apply({{"voice_anna", "Anna"}});

  // Two transcripts were looked at, one was rendered again, none was unreadable, none failed to be
  // written, and the run was not cancelled. The log line below gives the same numbers in words.
  EXPECT_EQ(counts, (SpeakerNames::Counts{2, 1, 0, 0, false}));
  EXPECT_NE(markdown("library").find("**Anna**"), std::string::npos) << markdown("library");
  EXPECT_EQ(markdown("anonymous"), anonymous);
  EXPECT_EQ(state().speakerNamesSHA256, SpeakerNames::fingerprint({{"voice_anna", "Anna"}}, archive.root()));
  EXPECT_EQ(state().retranscribe, std::vector<std::string>{"library"}) << "nothing else of the state changed";
  EXPECT_TRUE(
      log.has("speaker names changed: 1 of 2 transcripts rendered again, 0 unreadable, 0 not written"));
  // Rendering both again with the new names gives exactly what is on disk, so nothing is left to
  // rewrite.
  EXPECT_EQ(check({{"voice_anna", "Anna"}}), (TranscriptRenderCheck::Counts{2, 2, 0, 0}));

  // Unchanged names: nothing is scanned or written, a broken archive neither.
  std::filesystem::rename(archive.root(), dir / "elsewhere");
  // With a plain file where the archive folder was, a scan would throw. Getting no counts instead
  // shows that the fingerprint is compared before the archive is touched.
  test::writeFile(archive.root(), "not a folder");
  const auto written = std::filesystem::last_write_time(store.url());
  EXPECT_EQ(apply({{"voice_anna", "Anna"}}), std::nullopt);
  EXPECT_EQ(std::filesystem::last_write_time(store.url()), written);
  EXPECT_THROW(apply({{"voice_anna", "Anne"}}), ArchiveError) << "new names need the archive";
}

TEST_F(SpeakerNamesTest, NewNamesKeepTheUsersCorrectionOfATurn) {
  TranscriptEdits edits;
  // Corrections are bound to the raw transcript by its hash, so this must be taken from the stored
  // bytes; with another hash they would count as made against a different transcript.
  edits.rawSHA256 = TranscriptRendering::sha256(test::readFile(folder("library") / ".transcript.json"));
  // The correction is on the anonymous voice's turn and the new name on the other one, so a single
  // rendering has to carry both.
  edits.correct({1, 2}, "Yes, indeed.");
  test::writeFile(folder("library") / ".transcript.edits.json", edits.encoded());

  EXPECT_EQ(apply({{"voice_anna", "Anna"}}), (SpeakerNames::Counts{2, 1, 0, 0, false}));

  const auto library = markdown("library");
  EXPECT_NE(library.find("**Anna**"), std::string::npos) << library;
  EXPECT_NE(library.find("Yes, indeed."), std::string::npos) << library;
  EXPECT_EQ(check({{"voice_anna", "Anna"}}), (TranscriptRenderCheck::Counts{2, 2, 0, 0}));
}

TEST_F(SpeakerNamesTest, ClearingTheNamesRendersTheLibraryIDsAgainAndForgetsTheFingerprint) {
  // Stores a fingerprint first. Without it the empty table would equal the stored state and the
  // next call would find nothing to do.
  apply({{"voice_anna", "Anna"}});

  EXPECT_EQ(apply({}), (SpeakerNames::Counts{2, 1, 0, 0, false}));

  EXPECT_NE(markdown("library").find("**voice_anna**"), std::string::npos) << markdown("library");
  // An unset value rather than the hash of an empty table, so the state equals that of an archive
  // which never had names.
  EXPECT_EQ(state().speakerNamesSHA256, std::nullopt);
}

TEST_F(SpeakerNamesTest, AnUnreadableTranscriptKeepsTheOldFingerprintSoTheNextRunTriesAgain) {
  test::writeFile(folder("library") / ".transcript.json", "{ not json");
  // Without its Markdown this recording is no longer counted, which leaves only the broken one:
  // one looked at, none rendered, one unreadable.
  std::filesystem::remove(folder("anonymous") / "transcript.md");

  EXPECT_EQ(apply({{"voice_anna", "Anna"}}), (SpeakerNames::Counts{1, 0, 1, 0, false}));
  EXPECT_EQ(state().speakerNamesSHA256, std::nullopt);
  // Getting counts again, and not an empty result, is the proof that the first run did not mark
  // these names as done.
  EXPECT_EQ(apply({{"voice_anna", "Anna"}}), (SpeakerNames::Counts{1, 0, 1, 0, false})) << "again";
  EXPECT_EQ(check({{"voice_anna", "Anna"}}), (TranscriptRenderCheck::Counts{1, 0, 0, 1}));
}

TEST_F(SpeakerNamesTest, ACancelledRenderingSaysSoAndKeepsTheOldFingerprint) {
  std::stop_source task;
  // Requested before the call, so the run ends before its first transcript and the total is zero,
  // although two are stored.
  task.request_stop();
  config.settings.transcription.speakerNames = {{"voice_anna", "Anna"}};

  const auto counts = SpeakerNames::apply(config, "UTC", task.get_token());

  EXPECT_EQ(counts, (SpeakerNames::Counts{0, 0, 0, 0, true}));
  EXPECT_TRUE(
      log.has("speaker names changed: 0 of 0 transcripts rendered again, 0 unreadable, 0 not written; "
              "cancelled"));
  // Storing it here would make the next run skip transcripts that still show the old names.
  EXPECT_EQ(state().speakerNamesSHA256, std::nullopt);
}

TEST_F(SpeakerNamesTest, TheRenderCheckCountsWithoutChangingAnything) {
  EXPECT_EQ(check({}), (TranscriptRenderCheck::Counts{2, 2, 0, 0}));
  // The numbers are the transcripts checked, those that match, those that differ and those that
  // could not be rendered. Only "library" differs, since the other shows no library voice.
  EXPECT_EQ(check({{"voice_anna", "Anna"}}), (TranscriptRenderCheck::Counts{2, 1, 1, 0}))
      << "the library voice's label changes";

  const auto stored = markdown("anonymous");
  // Cuts a single byte, the line feed at the end, to show that the comparison is exact and does
  // not ignore white space.
  test::writeFile(folder("anonymous") / "transcript.md", stored.substr(0, stored.size() - 1));
  EXPECT_EQ(check({}), (TranscriptRenderCheck::Counts{2, 1, 1, 0})) << "a missing final line feed counts";
  // Still one byte short: the check reports the difference and does not repair it.
  EXPECT_EQ(markdown("anonymous"), stored.substr(0, stored.size() - 1));

  std::filesystem::remove(folder("anonymous") / "transcript.md");
  // A recording without transcript.md drops out of the total instead of counting as different.
  EXPECT_EQ(check({}), (TranscriptRenderCheck::Counts{1, 1, 0, 0}));

  test::TempDir empty;
  EXPECT_EQ(TranscriptRenderCheck::run(Archive(empty / "archive", "UTC"), {}),
            TranscriptRenderCheck::Counts{});
}

} // namespace
} // namespace velmora

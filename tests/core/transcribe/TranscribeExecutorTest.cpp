/*
 * Checks the transcription of one recording from the upload to the files left in its folder. A
 * recording and its manifest go into the executor, which asks an engine, stores the raw
 * transcript, renders the Markdown, cuts samples and updates the manifest. Some tests run the real
 * service clients over loopback against fake servers, others use an engine that simply returns or
 * throws. Much of the weight is on interrupted runs: files are blocked on purpose to show that the
 * manifest does not name what is missing and that corrections are not lost.
 */
#include "core/transcribe/TranscribeExecutor.h"

#include "core/archive/Archive.h"
#include "core/foundation/CancellationError.h"
#include "core/foundation/Digest.h"
#include "core/http/CurlTransport.h"
#include "core/speech/OpenAITranscript.h"
#include "core/speech/OpenAITranscriptionEngine.h"
#include "core/speech/ScribeEngine.h"
#include "core/speech/SpeechError.h"
#include "core/transcribe/TranscriptEdits.h"

#include "support/AudioTools.h"
#include "support/FakeElevenLabs.h"
#include "support/FakeOpenAITranscription.h"
#include "support/LeasedFile.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/ThrownBy.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::FakeElevenLabs;
using test::FakeOpenAITranscription;

Timestamp at(std::int64_t seconds) { return Timestamp::fromParts(seconds, 0); }

// The real HTTP client, so that the requests seen by the fake servers are those the program would
// send.
std::shared_ptr<Transport> loopbackTransport() {
  return std::make_shared<CurlTransport>(std::chrono::seconds(10), std::chrono::seconds(30));
}

// What the ElevenLabs service answers: a library voice, then two anonymous
// ones, the second long enough for a sample.
std::string elevenLabsAnswer(const std::string& transcriptionID = "tr_42") {
  // The three voices speak for 0.6, 1.5 and 12 seconds. Only the last passes the ten seconds a
  // sample needs, and as the second anonymous voice it becomes speaker-2 although there is no
  // speaker-1 file. The spacing entries are not counted as words.
  return R"({"language_code":"eng","language_probability":0.97,"text":"Hi. Yes. Right.","words":[)"
         R"({"text":"Hi.","type":"word","start":0.2,"end":0.8,"speaker_id":"voice_anna","logprob":-0.2},)"
         R"({"text":" ","type":"spacing","start":0.8,"end":1.0,"speaker_id":"voice_anna"},)"
         R"({"text":"Yes.","type":"word","start":1.0,"end":2.5,"speaker_id":"speaker_0"},)"
         R"({"text":" ","type":"spacing","start":2.5,"end":3.0,"speaker_id":"speaker_0"},)"
         R"({"text":"Right.","type":"word","start":3.0,"end":15.0,"speaker_id":"speaker_1"}],)"
         R"("transcription_id":")" +
         transcriptionID + R"(","audio_duration_secs":16.0})";
}

// Answers as it is told, or fails; stands in for an engine where the
// service does not matter.
class CannedEngine final : public SpeechEngine {
public:
  explicit CannedEngine(std::function<RawTranscript()> answer) : answer_(std::move(answer)) {}
  RawTranscript transcribe(const std::filesystem::path&, const TranscribeRequest&, const ProgressReporter&,
                           std::stop_token) override {
    // Called anew for each transcription, and whatever it throws goes straight to the executor,
    // which is how the tests inject failures.
    return answer_();
  }

private:
  std::function<RawTranscript()> answer_;
};

class TranscribeExecutorTest : public ::testing::Test {
protected:
  static constexpr const char* id = "rec-0001";

  test::TempDir dir;
  FakeElevenLabs elevenLabs;
  // Laid out by hand, because the executor is given the recording's folder and needs no Archive
  // object.
  std::filesystem::path folder = dir / "archive" / "2026" / "03" / "2026-03-01 1000";
  StateStore stateStore{dir / "state.json"};
  // The audio as it lies on disk. Both the expected upload and the expected hash are taken from
  // it, so a changed encoder does not break the tests.
  std::string audioBytes;

  void SetUp() override {
    std::filesystem::create_directories(folder);
    // Sixteen seconds, so that the longest speech in the answers, which ends at 15, lies within
    // the audio and can be cut in full.
    test::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=300:duration=16", "-c:a", "libopus", "-b:a", "32k",
                  "-ac", "1", "-ar", "48000", (folder / "audio.ogg").string()});
    audioBytes = test::readFile(folder / "audio.ogg");
    auto manifest = Manifest::forNewRecording(id, "Talk", at(1'772'359'200), 16'000, at(1'772'359'300));
    manifest.audio = AudioEntry{"audio.ogg", audioBytes.size(), std::nullopt, Digest::sha256Hex(audioBytes)};
    Archive::writeManifest(manifest, folder);
  }

  // Reads the manifest again at each call, so a change a test wrote to disk is seen by the next
  // transcription.
  LocalRecording recording() const { return {folder, Archive::readManifest(folder)}; }

  std::shared_ptr<SpeechEngine> scribeEngine() {
    // Tells the fake what a correct upload looks like: the exact audio bytes, its name and type,
    // and the form fields that ask for speakers and word times.
    elevenLabs.expectUpload({audioBytes,
                             "audio.ogg",
                             "audio/ogg",
                             {{"model_id", "scribe_v1"},
                              {"diarize", "true"},
                              {"timestamps_granularity", "word"},
                              {"tag_audio_events", "false"}}});
    return std::make_shared<ScribeEngine>(scribeClient());
  }
  ScribeClient scribeClient() const {
    // Retries follow at once and the sleeper does not wait, so tests of failing requests stay
    // fast.
    return ScribeClient(elevenLabs.base(), APIKey::parse(elevenLabs.key()), loopbackTransport(),
                        RetryPolicy::immediate, Sleeper::none(), std::chrono::seconds(30));
  }

  TranscribeExecutor elevenLabsExecutor(bool deleteRemote = true) {
    // The engine uploads, while the account in `elevenLabs` deletes the service's copy afterwards
    // and uses the state store to remember a deletion that failed. Each has a client of its own on
    // the same fake server.
    return {.engine = scribeEngine(),
            .elevenLabs =
                TranscribeExecutor::RemoteTranscripts{ElevenLabsAccount(scribeClient()), stateStore},
            .request = {"scribe_v1"},
            .deleteRemote = deleteRemote,
            .speakerNames = {{"voice_anna", "Anna"}}};
  }
  static TranscribeExecutor cannedExecutor(std::function<RawTranscript()> answer) {
    // Has no account, so nothing is deleted at a service, and no speaker names. The transcript
    // model is left unset too, and the manifest then takes the request's model, "m".
    return {.engine = std::make_shared<CannedEngine>(std::move(answer)), .request = {"m"}};
  }

  // Every file of the folder with its bytes.
  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> found;
    // Looks at this one level only. A folder gets a marker in place of its bytes, so that a
    // comparison still notices if one appears or goes.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      found[entry.path().filename().string()] =
          entry.is_regular_file() ? test::readFile(entry.path()) : std::string("<folder>");
    return found;
  }

  double decodedSeconds(const std::string& name) const {
    return static_cast<double>(test::decodeWithFfmpeg(folder / name, dir.path()).samples) / 48'000;
  }
};

TEST_F(TranscribeExecutorTest, AnElevenLabsTranscriptIsStoredRenderedSampledAndDeletedAtTheService) {
  elevenLabs.setTranscript(elevenLabsAnswer(), "tr_42");
  auto before = Archive::readManifest(folder);
  // A failure left by an earlier attempt; the success below has to clear it, or the recording
  // would look failed and transcribed at once.
  before.transcriptionError = TranscriptionErrorEntry{FailureClass::transient, "http_500", 500, 1, at(100)};
  Archive::writeManifest(before, folder);
  // Leftovers that belong to no transcript named by the manifest. Neither may survive next to the
  // new one.
  test::writeFile(folder / ".transcript.clean.json", "{}");
  test::writeFile(folder / ".transcript.edits.json", "{}");
  test::LogCapture log;

  const auto result = elevenLabsExecutor().transcribe(recording(), at(1'772'400'000));

  const auto answer = elevenLabsAnswer();
  // Must be the service's answer byte for byte, since the manifest's transcriptSHA256 is the hash
  // of this file.
  EXPECT_EQ(test::readFile(folder / ".transcript.json"), answer);
  EXPECT_FALSE(std::filesystem::exists(folder / ".transcript.clean.json"));
  EXPECT_FALSE(std::filesystem::exists(folder / ".transcript.edits.json"));
  const auto markdown = test::readFile(folder / "transcript.md");
  // The expected text comes from the same renderer, so this checks that the right names and
  // transcript were passed in, not what the layout looks like.
  EXPECT_EQ(markdown, Transcript::render(parseTranscript(answer, std::nullopt), {{"voice_anna", "Anna"}}, {},
                                         std::nullopt, {})
                          .markdown);
  EXPECT_NE(markdown.find("Anna"), std::string::npos) << markdown;
  EXPECT_NEAR(decodedSeconds("speaker-2.ogg"), 12, 0.1);

  // The library voice counts among the three speakers although it gets no sample. Language and
  // length are those the answer states, and the time is the one passed in, not that of the system
  // clock.
  const auto expected = TranscriptEntry{.file = "transcript.md",
                                        .rawFile = ".transcript.json",
                                        .model = "scribe_v1",
                                        .language = "eng",
                                        .audioSHA256 = Digest::sha256Hex(audioBytes),
                                        .audioSeconds = 16.0,
                                        .speakers = 3,
                                        .words = 3,
                                        .transcribedAt = at(1'772'400'000),
                                        .speakerSamples = std::vector<std::string>{"speaker-2.ogg"},
                                        .transcriptSHA256 = Digest::sha256Hex(answer)};
  EXPECT_EQ(result.manifest.transcript, expected);
  EXPECT_EQ(result.manifest.transcriptionError, std::nullopt);
  // The returned manifest and the stored one must agree, or a caller working on with the result
  // would later write back something else.
  EXPECT_EQ(Archive::readManifest(folder), result.manifest);

  EXPECT_EQ(elevenLabs.storedTranscripts(), std::set<std::string>{});
  // Exactly one request: the copy is gone and was not asked for twice.
  EXPECT_EQ(elevenLabs.requests("DELETE", "/v1/speech-to-text/transcripts/tr_42").size(), 1u);
  EXPECT_EQ(result.remoteDeletionFailure, std::nullopt);
  EXPECT_TRUE(log.contains("rec-0001: transcript stored (model scribe_v1, request id req-stt-1, speakers 3, "
                           "words 3, "));
}

TEST_F(TranscribeExecutorTest, AnOpenAIStyleTranscriptIsStoredAsItsConvertedForm) {
  FakeOpenAITranscription openAI;
  // The first speaker's words run from 0.5 to 4.0 and from 4.5 to 12.5. With half a second between
  // them they join to 12 seconds and give a sample; the second speaker's single second does not.
  const std::string answer =
      R"({"text":"Good morning everyone","language":"english","duration":16.0,"words":[)"
      R"({"word":"Good","start":0.5,"end":4.0,"speaker":0},{"word":"morning","start":4.5,"end":12.5,"speaker":0},)"
      R"({"word":"everyone","start":13.0,"end":14.0,"speaker":1}]})";
  openAI.setTranscript(answer);
  const TranscribeExecutor executor{.engine = std::make_shared<OpenAITranscriptionEngine>(
                                        ModelProvider::openrouter, openAI.base(), APIKey::parse(openAI.key()),
                                        loopbackTransport(), RetryPolicy::immediate, Sleeper::none()),
                                    .request = {"openai/whisper-1"},
                                    .transcriptModel = "openrouter/openai/whisper-1"};

  const auto result = executor.transcribe(recording(), at(1'772'400'000));

  // The expected file is the answer after conversion. It is this text that is stored, and the hash
  // below is taken from it and not from what the service sent.
  const auto raw = std::get<std::string>(OpenAITranscript::body(answer, std::nullopt));
  EXPECT_EQ(test::readFile(folder / ".transcript.json"), raw);
  ASSERT_TRUE(result.manifest.transcript);
  const auto& entry = *result.manifest.transcript;
  EXPECT_EQ(entry.model, "openrouter/openai/whisper-1");
  // The service says "english"; the conversion makes it the three-letter code that the other
  // service uses.
  EXPECT_EQ(entry.language, "eng");
  EXPECT_EQ(entry.speakers, 2);
  EXPECT_EQ(entry.words, 3);
  EXPECT_EQ(entry.speakerSamples, std::vector<std::string>{"speaker-1.ogg"});
  EXPECT_EQ(entry.transcriptSHA256, Digest::sha256Hex(raw));
  EXPECT_NEAR(decodedSeconds("speaker-1.ogg"), 12, 0.1);
  // Times are cut to whole seconds, so speech from 0.5 shows as 00:00:00. The two words of one
  // speaker share a single turn.
  EXPECT_EQ(test::readFile(folder / "transcript.md"),
            "**Speaker 1** [00:00:00]\n\nGood morning\n\n**Speaker 2** [00:00:13]\n\neveryone\n");
}

TEST_F(TranscribeExecutorTest, AnUnreadableAnswerLeavesTheEarlierTranscriptAsItWas) {
  elevenLabs.setTranscript(elevenLabsAnswer(), "tr_42");
  elevenLabsExecutor(false).transcribe(recording(), at(1'772'400'000));
  test::writeFile(folder / ".transcript.clean.json", "{}");
  // Taken after the first success and with a cleaned transcript beside it, so the comparison below
  // covers all that a failed second run could damage.
  const auto before = files();

  // Valid JSON without the list of words. The upload itself succeeds, and only reading the answer
  // fails.
  elevenLabs.setTranscript(R"({"text":"no words list"})");
  const auto error = test::thrownBy<SpeechError>(
      [&] { elevenLabsExecutor(false).transcribe(recording(), at(1'772'500'000)); });
  ASSERT_TRUE(error.failure());
  EXPECT_EQ(error.failure()->code, "unexpected_response");
  // The fake numbers its answers, and this was the second upload. The error keeps the ID although
  // the request itself went well.
  EXPECT_EQ(error.failure()->requestID, "req-stt-2");
  // Equal files mean the answer was parsed before anything was written; storing it first would
  // have replaced a good transcript with an unusable one.
  EXPECT_EQ(files(), before);
  EXPECT_EQ(Digest::sha256Hex(test::readFile(folder / ".transcript.json")),
            Archive::readManifest(folder).transcript->transcriptSHA256);
}

TEST_F(TranscribeExecutorTest, ARecordingWithoutAudioIsNotSent) {
  auto manifest = Archive::readManifest(folder);
  // Removed only in memory. The audio is still in the folder, so the refusal has to come from the
  // manifest that was passed in.
  manifest.audio.reset();
  const auto error = test::thrownBy<SpeechError>([&] {
    elevenLabsExecutor().transcribe({folder, manifest}, at(1'772'400'000));
  });
  EXPECT_EQ(error.description(), "i/o error: the recording has no audio");
  // The check comes before the request, so nothing was sent.
  EXPECT_TRUE(elevenLabs.requests().empty());
}

TEST_F(TranscribeExecutorTest, ADeletionTheServiceRefusesIsQueuedForALaterRun) {
  elevenLabs.setTranscript(elevenLabsAnswer("tr_7"), "tr_7");
  // Scripted ten times over, so that retries meet the same refusal and the deletion really fails.
  elevenLabs.script("DELETE", "/v1/speech-to-text/transcripts/tr_7", {500, "down"}, 10);

  const auto result = elevenLabsExecutor().transcribe(recording(), at(1'772'400'000));

  // Reported in the result and not thrown: the transcript is already stored, and failing the whole
  // run would have the recording sent again for nothing.
  ASSERT_TRUE(result.remoteDeletionFailure);
  EXPECT_EQ(result.remoteDeletionFailure->id, id);
  // The entry pairs the recording's ID with the ID at the service, the two things a later run
  // needs to try the deletion again.
  EXPECT_EQ(stateStore.load().transcription.pendingRemoteDeletions,
            (std::vector<RemoteDeletion>{{id, "tr_7"}}));
  EXPECT_TRUE(result.manifest.transcript);
}

// Two ways to get no deletion: the caller does not want it, or the answer does not say which
// transcript to delete.
TEST_F(TranscribeExecutorTest, TheServicesCopyIsDeletedOnlyWhenAskedAndKnown) {
  struct Case {
    std::string name;
    bool deleteRemote;
    std::string answer;
  };
  const Case cases[] = {
      {"deletion not asked for", false, elevenLabsAnswer()},
      {"no transcription id", true, R"({"language_code":"eng","text":"","words":[]})"},
  };
  for (const auto& c : cases) {
    // The fake holds the copy under "tr_42" in both cases. In the second the answer keeps quiet
    // about it, so the executor has no ID to go by.
    elevenLabs.setTranscript(c.answer, "tr_42");
    elevenLabsExecutor(c.deleteRemote).transcribe(recording(), at(1'772'400'000));
    EXPECT_TRUE(elevenLabs.requests("DELETE", "/v1/speech-to-text/transcripts/tr_42").empty()) << c.name;
  }
}

TEST_F(TranscribeExecutorTest, TheEntryFollowsWhatTheAnswerAndTheSamplesGive) {
  // A raw transcript without language or duration, whose one voice speaks long enough.
  const std::string answer =
      R"({"text":"Long","words":[{"text":"Long","type":"word","start":1,"end":13,"speaker_id":"speaker_0"}]})";
  test::LogCapture log;
  const auto entry = cannedExecutor([&] { return RawTranscript{answer}; })
                         .transcribe(recording(), at(1'772'400'000))
                         .manifest.transcript;
  ASSERT_TRUE(entry);
  // Taken from the request, since the executor was given no transcript model.
  EXPECT_EQ(entry->model, "m");
  // What the answer leaves out stays unset here too; no default is put in its place.
  EXPECT_EQ(entry->language, std::nullopt);
  EXPECT_EQ(entry->audioSeconds, std::nullopt);
  EXPECT_EQ(entry->speakerSamples, std::vector<std::string>{"speaker-1.ogg"});
  // A request ID the engine did not give is logged as a dash.
  EXPECT_TRUE(log.contains("(model m, request id -, speakers 1, words 1, "));

  // Transcribed again, the earlier sample is replaced; one that cannot be
  // written leaves the list unset for the pass to make later.
  std::filesystem::remove(folder / "speaker-1.ogg");
  // A folder with something in it cannot be replaced by a file, so writing the sample fails while
  // the rest of the transcription goes through.
  std::filesystem::create_directories(folder / "speaker-1.ogg" / "in-the-way");
  const auto blocked = cannedExecutor([&] { return RawTranscript{answer}; })
                           .transcribe(recording(), at(1'772'400'000))
                           .manifest.transcript;
  // The transcription itself succeeded. Unset means the samples are still owed, unlike the empty
  // list further down.
  EXPECT_EQ(blocked->speakerSamples, std::nullopt);

  // Audio that cannot be cut gives an empty list: nothing to try again.
  auto manifest = Archive::readManifest(folder);
  // The bytes are still those of the Ogg file and could be cut; the name alone makes the format
  // unknown.
  std::filesystem::copy_file(folder / "audio.ogg", folder / "audio.m4a");
  manifest.audio->file = "audio.m4a";
  const auto uncut = cannedExecutor([&] { return RawTranscript{answer}; })
                         .transcribe({folder, manifest}, at(1'772'400'000))
                         .manifest.transcript;
  EXPECT_EQ(uncut->speakerSamples, std::vector<std::string>{});
}

TEST_F(TranscribeExecutorTest, FailuresOfTheEngineAndOfTheFolderBecomeSpeechErrors) {
  // Turns the outcome into text so that errors can be compared. An exception of another type is
  // not caught here and would fail the test, which is what ensures that foreign errors are
  // converted.
  const auto description = [&](std::function<RawTranscript()> answer) {
    try {
      cannedExecutor(std::move(answer)).transcribe(recording(), at(1'772'400'000));
    } catch (const SpeechError& error) {
      return error.description();
    } catch (const CancellationError&) {
      return std::string("cancelled");
    }
    return std::string("succeeded");
  };
  const std::string good = R"({"text":"","words":[]})";
  // An error of a foreign type becomes a general one, and its own text, "boom", does not get
  // through.
  EXPECT_EQ(description([]() -> RawTranscript { throw std::runtime_error("boom"); }),
            "i/o error: upload failed");
  // Cancellation keeps its type, so that callers can tell a stopped run from a failed one.
  EXPECT_EQ(description([]() -> RawTranscript { throw CancellationError(); }), "cancelled");
  EXPECT_EQ(description([]() -> RawTranscript { throw SpeechError::io("x"); }), "i/o error: x");

  // A rename cannot replace a folder that has something in it, so storing the raw transcript
  // fails.
  std::filesystem::create_directories(folder / ".transcript.json" / "in-the-way");
  EXPECT_TRUE(description([&] { return RawTranscript{good}; }).starts_with("i/o error: rename failed: "));
  // Cleared away, or the next case would stop at the same place and never reach the deletion of
  // old files.
  std::filesystem::remove_all(folder / ".transcript.json");

  std::filesystem::create_directories(folder / ".transcript.edits.json" / "in-the-way");
  EXPECT_EQ(description([&] { return RawTranscript{good}; }),
            "i/o error: cannot delete the old cleaned transcript or corrections");
  // None of the failed runs above has left a transcript in the manifest, so the recording still
  // counts as not transcribed.
  EXPECT_EQ(Archive::readManifest(folder).transcript, std::nullopt);
}

// The cleaned transcript belonged to the previous transcript: the manifest
// that no longer names it is written before it goes.
TEST_F(TranscribeExecutorTest, TheManifestNeverNamesACleanedTranscriptThatIsGone) {
  auto manifest = Archive::readManifest(folder);
  // Names the cleaned transcript that is written just below, so manifest and file agree before the
  // first run.
  manifest.cleanup = CleanupEntry{".transcript.clean.json", "anthropic", "m", std::string(64, 'c'), at(100)};
  Archive::writeManifest(manifest, folder);
  test::writeFile(folder / ".transcript.clean.json", "{}");
  const auto answer = [] { return RawTranscript{R"({"text":"","words":[]})"}; };

  // Cut short before the manifest: transcript.md cannot be written.
  std::filesystem::create_directories(folder / "transcript.md" / "in-the-way");
  EXPECT_THROW(cannedExecutor(answer).transcribe(recording(), at(1'772'400'000)), SpeechError);
  const auto left = Archive::readManifest(folder);
  ASSERT_TRUE(left.cleanup);
  // The old manifest still names the cleaned file. Had the executor deleted it early, the manifest
  // would now point at nothing.
  EXPECT_TRUE(std::filesystem::is_regular_file(folder / left.cleanup->file));

  std::filesystem::remove_all(folder / "transcript.md");
  // The same folder with the obstacle gone: the repeated run completes, and both the entry and the
  // file it named disappear.
  const auto result = cannedExecutor(answer).transcribe(recording(), at(1'772'500'000));
  EXPECT_EQ(result.manifest.cleanup, std::nullopt);
  EXPECT_EQ(Archive::readManifest(folder), result.manifest);
  EXPECT_FALSE(std::filesystem::exists(folder / ".transcript.clean.json"));
}

// Corrections go with the transcript they were made against. Ones made
// against another transcript, brought by a sync before the manifest that
// binds it, are another computer's user's work and stay; those made against
// the very transcript now stored show in it.
TEST_F(TranscribeExecutorTest, OnlyTheCorrectionsOfTheReplacedTranscriptGo) {
  const std::string replaced = R"({"text":"Hi.","words":[]})";
  const std::string other = R"({"text":"Hello.","words":[]})";
  const std::string answer =
      R"({"text":"Yes.","words":[{"text":"Yes.","type":"word","start":0.0,"end":0.5,"speaker_id":"speaker_0"}]})";
  struct Case {
    const char* name;
    // Also written to .transcript.json, with its hash in the manifest, so that the recording
    // counts as transcribed before.
    std::optional<std::string> manifestBinds; // none: no transcript yet
    // The raw text whose hash the corrections carry; it tells which transcript they were made
    // against.
    std::string correctedRaw;
    bool kept;
    // Whether the corrected name shows in the new Markdown. Kept and shown differ: corrections for
    // another transcript stay on disk but must not be applied to this one.
    bool shown;
  };
  // The corrections' hash is held against two others. Equal to the one the manifest had, they go;
  // equal to that of the new answer, as in the last case, they stay and are applied; equal to
  // neither, they stay unused.
  const std::vector<Case> cases{
      {"the replaced transcript's", replaced, replaced, false, false},
      {"another transcript's", replaced, other, true, false},
      {"brought before any transcript here", std::nullopt, other, true, false},
      {"of the very transcript stored", std::nullopt, answer, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto manifest = Archive::readManifest(folder);
    // The cases share one folder, so the entry written by the case before has to go first.
    // Otherwise the cases without a transcript would start with one.
    manifest.transcript.reset();
    if (c.manifestBinds) {
      test::writeFile(folder / ".transcript.json", *c.manifestBinds);
      TranscriptEntry entry;
      entry.file = "transcript.md";
      entry.rawFile = ".transcript.json";
      entry.audioSHA256 = manifest.audio->sha256;
      // This hash is the binding: through it the executor can tell which corrections belonged to
      // the transcript being replaced.
      entry.transcriptSHA256 = Digest::sha256Hex(*c.manifestBinds);
      manifest.transcript = entry;
    }
    Archive::writeManifest(manifest, folder);
    TranscriptEdits edits;
    edits.rawSHA256 = Digest::sha256Hex(c.correctedRaw);
    edits.changedAt = at(100);
    // A name that occurs nowhere else, so finding it in the Markdown proves that the corrections
    // were applied.
    edits.speakerNames["speaker_0"] = "Ada";
    const auto stored = edits.encoded();
    test::writeFile(folder / ".transcript.edits.json", stored);

    cannedExecutor([&] { return RawTranscript{answer}; }).transcribe(recording(), at(1'772'400'000));

    // Kept means byte for byte, not read and written again, so the other user's file does not
    // change.
    if (c.kept)
      EXPECT_EQ(test::readFile(folder / ".transcript.edits.json"), stored);
    else
      EXPECT_FALSE(std::filesystem::exists(folder / ".transcript.edits.json"));
    EXPECT_EQ(test::readFile(folder / "transcript.md").find("Ada") != std::string::npos, c.shown);
  }
}
// Corrections that cannot be read at this moment cannot be told to stay or
// go: nothing is sent, and the folder stays as it was for a later run.
TEST_F(TranscribeExecutorTest, CorrectionsThatCannotBeReadNowFailBeforeTheUpload) {
  TranscriptEdits edits;
  // Matches no transcript here, so if the file could be read it would simply be kept. The failure
  // can only come from not being able to read it.
  edits.rawSHA256 = std::string(64, 'e');
  edits.changedAt = at(100);
  edits.speakerNames["speaker_0"] = "Ada";
  test::writeFile(folder / ".transcript.edits.json", edits.encoded());
  const auto before = files();
  // Counts the calls of the engine, which stands for sending the audio.
  int uploads = 0;
  const auto executor = cannedExecutor([&] {
    ++uploads;
    return RawTranscript{R"({"text":"","words":[]})"};
  });

  {
    // The file cannot be opened while this object lives. The block ends before files() is called,
    // because that reads the same file and would fail on it too.
    test::LeasedFile busy(folder / ".transcript.edits.json");
    const auto error =
        test::thrownBy<SpeechError>([&] { executor.transcribe(recording(), at(1'772'400'000)); });
    EXPECT_TRUE(error.description().starts_with("i/o error: open failed: ")) << error.description();
  }
  // The corrections are read before the engine is asked, so a run that has to be repeated anyway
  // costs no upload.
  EXPECT_EQ(uploads, 0);
  EXPECT_EQ(files(), before);
}

} // namespace
} // namespace velmora

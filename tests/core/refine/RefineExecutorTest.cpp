/*
 * Runs the cleanup and summary steps with a scripted model and a fixed clock, then compares the
 * files, the manifest, the folder name and the log. A test places a recording, queues the model's
 * answer, calls a step and checks what it returned against what is on disk. The steps write their
 * text files first and the manifest last, and the failure tests rely on that order: a failed write
 * leaves what came before it and an unchanged manifest. Naming the folder follows the summary and
 * is also tested by itself, since a later pass can repeat it.
 */
#include "core/refine/RefineExecutor.h"

#include "RefineTestSupport.h"
#include "core/foundation/CancellationError.h"
#include "core/foundation/Digest.h"
#include "core/refine/RefineError.h"
#include "core/transcribe/CleanedTranscript.h"
#include "support/ExFatFileSystem.h"
#include "support/FilesCannotGrow.h"
#include "support/LogCapture.h"
#include "support/ScriptedModelClient.h"
#include "support/ThrownBy.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace velmora {
namespace {

using test::readFile;
using test::ScriptedModelClient;
using test::thrownBy;

const ModelChoice claude{ModelProvider::anthropic, "claude-x"};
const auto startAt = test::instant("2024-05-01T10:00:00Z");
const std::string identity = "2024-05-01_1000";
// The two texts have 14 and 15 characters, which gives the 29 in the log line of the cleanup.
const auto raw = test::rawTranscript({{"speaker_1", "uh hello there"}, {"speaker_2", "um good morning"}});
// The first line is the title and goes into the manifest and the folder name. The text after the
// blank line becomes summary.md.
const std::string summaryAnswer = "Morning Greetings\n\nTwo people say hello.\n\n## Points\n- greeting\n";

class RefineExecutorTest : public testing::Test {
protected:
  Archive archive() const { return Archive(dir.path(), "UTC"); }
  // The Trash here does nothing and no record of written summaries is kept, so a test about
  // replacing an edited summary has to build its own executor.
  RefineExecutor executor(bool renameFolders = true) const {
    return RefineExecutor(archive(), {}, renameFolders, Trash([](const std::filesystem::path&) {}),
                          std::nullopt);
  }
  LocalRecording place(const std::string& leaf = identity) {
    return test::placeTranscribed(dir.path(), "rec-1", startAt, leaf, raw);
  }
  // Returns just the manifest, because a cleanup leaves the folder where it is. A summary can
  // rename it, so that helper returns the whole recording.
  Manifest cleanup(const LocalRecording& recording, std::stop_token cancel = {}) {
    return executor().cleanup(recording, claude, client, 16000, clock, StopRequest::none(), {}, cancel);
  }
  LocalRecording summarize(const LocalRecording& recording, bool renameFolders = true) {
    return executor(renameFolders).summarize(recording, claude, client, 16000, clock);
  }
  std::map<std::string, std::string> files() const { return test::filesUnder(dir.path()); }

  test::TempDir dir;
  ScriptedModelClient client{ModelProvider::anthropic};
  // The clock stands still, so the times in the manifest entries can be compared exactly.
  WallClock clock = WallClock::fixed(test::instant("2024-06-01T08:00:00Z"));
  test::LogCapture log;
};

// A failure record in which the step is the one part that varies, because the step decides whether
// a success removes it.
ProcessingErrorEntry failureOf(RefineStep step) {
  return {step, FailureClass::transient, "http_500", 500, 1, startAt, startAt, "x"};
}

TEST_F(RefineExecutorTest, ACleanupWritesTheCleanedTranscriptThenTheMarkdownThenItsEntry) {
  auto recording = place();
  // Set on the copy in memory and not saved, so the step has to work from the recording it is
  // given.
  recording.manifest.processingError = failureOf(RefineStep::cleanup);
  client.answer(test::cleanupAnswer({"Hello there.", "Good morning."}));

  const auto manifest = cleanup(recording);
  // The hash of the raw transcript goes into the cleaned file, the cleanup entry and the
  // transcript entry, which ties all three to the text they were made from.
  const auto hash = Digest::sha256Hex(raw);
  const auto cleaned = CleanedTranscript::load(recording.dir);
  ASSERT_TRUE(cleaned);
  EXPECT_EQ(*cleaned,
            (CleanedTranscript{1, hash, "anthropic", "claude-x", {"Hello there.", "Good morning."}}));
  // The Markdown is built from the cleaned texts, while speakers and times still come from the raw
  // transcript.
  EXPECT_EQ(readFile(recording.dir / "transcript.md"),
            "**Speaker 1** [00:00:00]\n\nHello there.\n\n**Speaker 2** [00:00:10]\n\nGood morning.\n");
  EXPECT_EQ(manifest.cleanup,
            (CleanupEntry{".transcript.clean.json", "anthropic", "claude-x", hash, clock.now()}));
  EXPECT_EQ(manifest.transcript->transcriptSHA256, hash);
  EXPECT_FALSE(manifest.processingError) << "its own failure record goes";
  EXPECT_EQ(Archive::readManifest(recording.dir), manifest);
  // Both turns fit in one chunk, hence one request. The cleaned texts have 12 and 13 characters,
  // which makes 25.
  EXPECT_TRUE(log.has("rec-1: transcript cleaned (anthropic claude-x, turns 2, chunks 1, requests 1, "
                      "characters 29 to 25, 0 s)"));

  // A cleanup that succeeds says nothing about an earlier failure of the summary, so that record
  // has to survive.
  recording.manifest.processingError = failureOf(RefineStep::summary);
  client.answer(test::cleanupAnswer({"Hello there.", "Good morning."}));
  EXPECT_EQ(cleanup(recording).processingError, failureOf(RefineStep::summary))
      << "the other step's record stays";
}

TEST_F(RefineExecutorTest, ASummaryWritesTheSummaryFileAndTheTitleIntoItsEntry) {
  const auto recording = place();
  client.answer(summaryAnswer);
  // Read before the call, because the model gets exactly this text and its hash is stored with the
  // summary.
  const auto markdown = readFile(recording.dir / "transcript.md");

  const auto result = summarize(recording, false);
  EXPECT_EQ(result.dir, recording.dir) << "folders follow titles only when asked";
  EXPECT_EQ(readFile(recording.dir / "summary.md"), "Two people say hello.\n\n## Points\n- greeting\n");
  const auto& entry = result.manifest.summary;
  ASSERT_TRUE(entry);
  // The suffix is empty because no folder was renamed. The entry holds two hashes, one of the raw
  // transcript and one of the Markdown the model was given.
  EXPECT_EQ(*entry,
            (SummaryEntry{"Morning Greetings", "summary.md", "anthropic", "claude-x", Digest::sha256Hex(raw),
                          clock.now(), std::nullopt, Digest::sha256Hex(markdown)}));
  EXPECT_EQ(client.requests().at(0).user, markdown);
  EXPECT_EQ(Archive::readManifest(recording.dir), result.manifest);
}

TEST_F(RefineExecutorTest, ASummaryNamesTheFolderAfterItsTitleAndRecordsTheSuffix) {
  const auto recording = place();
  client.answer(summaryAnswer);
  const auto named = summarize(recording);
  EXPECT_EQ(named.dir, recording.dir.parent_path() / (identity + " Morning Greetings"));
  EXPECT_EQ(named.manifest.summary->folderSuffix, "Morning Greetings");
  // The suffix is known only after the rename, so the manifest in the renamed folder has to
  // contain it as well as the returned one.
  EXPECT_EQ(Archive::readManifest(named.dir), named.manifest);

  // A new summary finds the suffix the last one wrote, so the folder follows the new title.
  client.answer("Evening Farewells\n\nThey part.");
  // The returned recording is passed on, because the first one still points to the folder's old
  // path.
  const auto renamed = summarize(named);
  EXPECT_EQ(renamed.dir, recording.dir.parent_path() / (identity + " Evening Farewells"));
  EXPECT_EQ(renamed.manifest.summary->folderSuffix, "Evening Farewells");
}

TEST_F(RefineExecutorTest, AFolderNameTheUserTypedIsLeftAloneAndNotRecorded) {
  const auto recording = place(identity + " My own name");
  client.answer(summaryAnswer);
  const auto result = summarize(recording);
  EXPECT_EQ(result.dir, recording.dir);
  // Recording the user's words as a suffix would let the next summary replace them, so the entry
  // stays without one.
  EXPECT_FALSE(result.manifest.summary->folderSuffix);
  EXPECT_EQ(Archive::readManifest(recording.dir), result.manifest);
}

TEST_F(RefineExecutorTest, NamingAFolderTwiceOrWithoutATitleChangesNothing) {
  const auto untitled = place();
  // Without a title or a summary there is nothing to name the folder after, and the recording
  // comes back equal.
  EXPECT_EQ(RefineExecutor::nameFolder(archive(), untitled), untitled);

  auto titled = untitled;
  // The title is set on the copy in memory; naming the folder is what saves it, together with the
  // suffix.
  ASSERT_TRUE(titled.manifest.setTitle("Planning", startAt));
  const auto named = RefineExecutor::nameFolder(archive(), titled);
  EXPECT_EQ(named.dir.filename(), identity + " Planning");
  EXPECT_EQ(named.manifest.title->folderSuffix, "Planning");
  const auto before = files();
  EXPECT_EQ(RefineExecutor::nameFolder(archive(), named), named);
  EXPECT_EQ(files(), before);
}

// On a volume that refuses a title's characters the folder takes the name
// the volume takes, and the manifest records the title's own suffix, as on
// every other computer: the folder keeps following later titles.
TEST(RefineExecutorOnExFatTest, AFolderNamedAfterARefusedTitleKeepsFollowingTheTitle) {
  test::ExFatFileSystem volume;
  if (volume.skipReason()) GTEST_SKIP() << *volume.skipReason();
  const Archive archive(volume.root(), "UTC");
  auto recording = test::placeTranscribed(volume.root(), "rec-1", startAt, identity, raw);
  ASSERT_TRUE(recording.manifest.setTitle("What now?", startAt));
  const auto named = RefineExecutor::nameFolder(archive, recording);
  // The folder takes the name without the question mark while the manifest keeps it, so the two
  // differ on this volume even when nothing is left to do.
  EXPECT_EQ(named.dir.filename(), identity + " What now");
  EXPECT_EQ(named.manifest.title->folderSuffix, "What now?");
  EXPECT_EQ(Archive::readManifest(named.dir), named.manifest);
  // "What now" has to be recognised as the name for "What now?". Otherwise a repeated call would
  // try to rename a folder that is already right.
  EXPECT_EQ(RefineExecutor::nameFolder(archive, named), named);

  auto retitled = named;
  ASSERT_TRUE(retitled.manifest.setTitle("Next steps", startAt));
  EXPECT_EQ(RefineExecutor::nameFolder(archive, retitled).dir.filename(), identity + " Next steps");
}

// On a volume that ignores letter case, a retitle that changes only case
// renames the folder: what the volume finds at the new spelling is the folder
// itself, though FUSE's exFAT numbers each spelling apart. Another folder
// whose name the new one matches but for case still takes it.
TEST(RefineExecutorOnExFatTest, ARetitleThatChangesOnlyLetterCaseRenamesTheFolder) {
  test::ExFatFileSystem volume;
  if (volume.skipReason()) GTEST_SKIP() << *volume.skipReason();
  const Archive archive(volume.root(), "UTC");
  auto recording = test::placeTranscribed(volume.root(), "rec-1", startAt, identity, raw);
  const auto month = recording.dir.parent_path();
  // Each title starts from the folder of the one before. The second and fourth change nothing but
  // letter case, once in a plain letter and once in "Ü", which needs more than ASCII case rules.
  for (const auto* title : {"Next steps", "Next Steps", "Über uns", "über uns"}) {
    ASSERT_TRUE(recording.manifest.setTitle(title, startAt));
    // A new capture for each title, so the check below sees messages of this rename alone.
    test::LogCapture log;
    recording = RefineExecutor::nameFolder(archive, recording);
    EXPECT_EQ(recording.dir.filename(), identity + " " + title);
    // The listing shows the spelling stored on the volume. Asking whether the path exists would
    // succeed for either spelling and prove nothing.
    EXPECT_EQ(test::filesUnder(month).count(identity + " " + title + "/" + std::string(Manifest::fileName)),
              1u)
        << title;
    EXPECT_FALSE(log.contains("folder not renamed")) << title;
    EXPECT_EQ(Archive::readManifest(recording.dir), recording.manifest) << title;
  }

  // This is a different folder whose name equals the wanted one except for case, so here the
  // rename has to be refused although a change of case is otherwise allowed.
  std::filesystem::create_directories(month / (identity + " Planning"));
  ASSERT_TRUE(recording.manifest.setTitle("PLANNING", startAt));
  test::LogCapture log;
  EXPECT_EQ(RefineExecutor::nameFolder(archive, recording).dir, recording.dir);
  EXPECT_TRUE(log.has("rec-1: folder not renamed (rename failed: the new folder name is taken); tried again "
                      "next pass"));
  EXPECT_TRUE(std::filesystem::is_directory(month / (identity + " Planning")));
}

TEST_F(RefineExecutorTest, AWantedNameTakenByAnotherFolderIsOnlyLogged) {
  auto recording = place();
  std::filesystem::create_directories(recording.dir.parent_path() / (identity + " Planning"));
  ASSERT_TRUE(recording.manifest.setTitle("Planning", startAt));
  // The recording comes back equal, without a suffix, so the manifest does not claim a name the
  // folder does not have.
  EXPECT_EQ(RefineExecutor::nameFolder(archive(), recording), recording);
  EXPECT_TRUE(log.has("rec-1: folder not renamed (rename failed: the new folder name is taken); tried again "
                      "next pass"));
}

TEST_F(RefineExecutorTest, AFailureBeforeTheFirstWriteChangesNothing) {
  const auto recording = place();
  const auto before = files();
  const auto modelError =
      ModelError::api(ModelProvider::anthropic, 529, ErrorClass::transient, "overloaded_error", "req_1");
  struct Case {
    const char* name;
    std::function<void(LocalRecording&)> prepare;
    RefineError expected;
  };
  // The first four cases fail on local files and the last in the model. The manifest file can be
  // read but is no transcript, which separates the parsing error from the reading error. A path
  // that leads out of the folder gives the same error as a missing file.
  const std::vector<Case> cases{
      {"no transcript", [](LocalRecording& r) { r.manifest.transcript.reset(); },
       RefineError::io("no transcript")},
      {"raw file gone", [](LocalRecording& r) { r.manifest.transcript->rawFile = "gone.json"; },
       RefineError::io("cannot read the stored transcript")},
      {"raw file outside the folder", [](LocalRecording& r) { r.manifest.transcript->rawFile = "../x.json"; },
       RefineError::io("cannot read the stored transcript")},
      {"not a transcript", [](LocalRecording& r) { r.manifest.transcript->rawFile = ".manifest.json"; },
       RefineError::io("the stored transcript does not parse")},
      {"the model fails", [&](LocalRecording&) { client.fail(modelError); }, RefineError::model(modelError)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case damages its own copy, so one does not carry over to the next.
    auto changed = recording;
    c.prepare(changed);
    EXPECT_EQ(thrownBy<RefineError>([&] { summarize(changed); }), c.expected);
    EXPECT_EQ(files(), before);
  }
  const auto io = RefineError::io("no transcript");
  // A local error has a code and counts as transient like some model errors, but it has no status
  // or request ID, since no server answered.
  EXPECT_EQ(io.description(), "local file error: no transcript");
  EXPECT_EQ(io.code(), "io_error");
  EXPECT_EQ(io.errorClass(), ErrorClass::transient);
  EXPECT_FALSE(io.status());
  EXPECT_FALSE(io.requestID());
}

TEST_F(RefineExecutorTest, AMarkdownNameOutsideTheFolderFailsTheCleanupBeforeAnyRequest) {
  auto recording = place();
  // The name is checked before the model is asked, so no request is spent on a result that could
  // not be stored.
  recording.manifest.transcript->file = "../../escaped.md";
  const auto before = files();
  EXPECT_EQ(thrownBy<RefineError>([&] { cleanup(recording); }),
            RefineError::io("cannot write transcript.md"));
  EXPECT_TRUE(client.requests().empty());
  EXPECT_EQ(files(), before);
}

TEST_F(RefineExecutorTest, ACancellationAfterTheModelAnsweredWritesNothing) {
  const auto recording = place();
  const auto before = files();
  std::stop_source cancel;
  // The stop arrives while the model is answering, and the answer still comes back complete. The
  // step therefore has to look for a stop again before its first write.
  client.whileGenerating([&](const GenerateRequest&) { cancel.request_stop(); });
  client.answer(test::cleanupAnswer({"Hello there.", "Good morning."}));
  EXPECT_THROW(cleanup(recording, cancel.get_token()), CancellationError);
  client.answer(summaryAnswer);
  // A stop source cannot be reset, so this call starts with the stop already requested.
  EXPECT_THROW(executor().summarize(recording, claude, client, 16000, clock, cancel.get_token()),
               CancellationError);
  EXPECT_EQ(files(), before);
}

// Each write that fails leaves the writes before it and nothing after it.
TEST_F(RefineExecutorTest, AFailedWriteLeavesWhatWasWrittenBeforeIt) {
  // Puts a folder with a file in it where the output belongs, so the write to that name fails.
  // Removing a file that does not exist is no error, which allows this for summary.md before it
  // was written.
  const auto blocked = [](const std::filesystem::path& file) {
    std::filesystem::remove(file);
    test::writeFile(file / "in-the-way", "");
  };
  auto recording = place();
  const auto manifestBefore = readFile(recording.dir / ".manifest.json");

  blocked(recording.dir / "summary.md");
  client.answer(summaryAnswer);
  EXPECT_EQ(thrownBy<RefineError>([&] { summarize(recording); }), RefineError::io("cannot write summary.md"));
  // The manifest is written after the summary, so it does not name a file that could not be
  // stored.
  EXPECT_EQ(readFile(recording.dir / ".manifest.json"), manifestBefore);

  blocked(recording.dir / "transcript.md");
  client.answer(test::cleanupAnswer({"Hello there.", "Good morning."}));
  EXPECT_EQ(thrownBy<RefineError>([&] { cleanup(recording); }),
            RefineError::io("cannot write transcript.md"));
  EXPECT_TRUE(CleanedTranscript::load(recording.dir)) << "the cleaned transcript came first";
  // The new cleaned text is on disk, but without a manifest entry the cleanup does not count as
  // done.
  EXPECT_EQ(readFile(recording.dir / ".manifest.json"), manifestBefore);

  // Clears the first obstacle so that the summary can be written and the manifest becomes the
  // write that fails.
  std::filesystem::remove_all(recording.dir / "summary.md");
  blocked(recording.dir / ".manifest.json");
  client.answer(summaryAnswer);
  // The step works from the manifest in memory, so it gets as far as the last write although the
  // file on disk is now a folder.
  const auto error = thrownBy<RefineError>([&] { summarize(recording); });
  EXPECT_TRUE(error.description().starts_with("local file error: ")) << error.description();
  EXPECT_EQ(readFile(recording.dir / "summary.md"), "Two people say hello.\n\n## Points\n- greeting\n");
}

// A summary.md the user edited is kept whatever step of its replacement
// fails: in place when the record of the new summary or the new summary
// itself cannot be written (no file can grow, as on a full disk; the
// manifest still names summary.md), beside the new one when the Trash
// refuses it, in the Trash otherwise.
TEST_F(RefineExecutorTest, ASummaryEditedByHandIsKeptWhicheverStepOfItsReplacementFails) {
  // The step of the replacement that fails in a case. Both write failures come from the same full
  // disk, and whether a record is kept decides which of them is hit.
  enum class Failing { nothing, record, summary, trash };
  const struct {
    const char* what;
    Failing failing;
    // With a record, that is the first file to grow and the first to fail. Without one, the
    // failure falls on the summary itself.
    bool recorded;
  } cases[] = {
      {"nothing fails", Failing::nothing, true},
      {"the record cannot be written", Failing::record, true},
      {"the summary cannot be written", Failing::summary, false},
      {"the Trash refuses the edit", Failing::trash, false},
  };
  const std::string handEdit = "# My notes\n\nWhat we agreed, in my words.\n";
  const std::string newSummary = "Two people say hello.\n\n## Points\n- greeting\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Lies outside the archive, so the record of written summaries is not among the recording's
    // files.
    const test::TempDir support;
    std::vector<std::string> trashed;
    // Acts like a real Trash: it notes the content and takes the file away, or throws before
    // touching it.
    const Trash trash([&](const std::filesystem::path& item) {
      if (c.failing == Failing::trash) throw std::runtime_error("no Trash on this volume");
      trashed.push_back(readFile(item));
      std::filesystem::remove(item);
    });
    const RefineExecutor executor(archive(), {}, false, trash,
                                  c.recorded ? std::optional(WrittenSummaries(support / "summaries"))
                                             : std::nullopt);
    const auto recording = place();
    const auto manifestBefore = readFile(recording.dir / ".manifest.json");
    // The manifest has no summary entry for this text, and with a record in use it is not listed
    // there either, so it counts as the user's own.
    test::writeFile(recording.dir / "summary.md", handEdit);
    client.answer(summaryAnswer);

    const auto summarizing = [&] { executor.summarize(recording, claude, client, 16000, clock); };
    if (c.failing == Failing::record || c.failing == Failing::summary) {
      // Declared outside the block so that the checks run after files can grow again.
      std::optional<RefineError> error;
      {
        const test::FilesCannotGrow full;
        error = thrownBy<RefineError>(summarizing);
      }
      EXPECT_TRUE(error->description().starts_with("local file error: ")) << error->description();
      EXPECT_EQ(readFile(recording.dir / "summary.md"), handEdit);
      EXPECT_EQ(readFile(recording.dir / ".manifest.json"), manifestBefore);
      EXPECT_TRUE(trashed.empty());
      // The edit is set aside under this name during the replacement. After a failed write it has
      // to be gone, or the user would find the same notes twice.
      EXPECT_FALSE(std::filesystem::exists(recording.dir / "summary (edited).md")) << "no copy stays";
    } else {
      summarizing();
      EXPECT_EQ(readFile(recording.dir / "summary.md"), newSummary);
      if (c.failing == Failing::trash) {
        // The new summary is in place even though the Trash refused, and the edit stays beside it
        // under its own name, so the step does not fail.
        EXPECT_EQ(readFile(recording.dir / "summary (edited).md"), handEdit);
      } else {
        // The edit went to the Trash exactly once and with its content unchanged.
        EXPECT_EQ(trashed, std::vector<std::string>{handEdit});
        EXPECT_FALSE(std::filesystem::exists(recording.dir / "summary (edited).md"));
      }
    }
    // The next case places the same recording at the same path, so the year's folder is removed to
    // start from an empty archive.
    std::filesystem::remove_all(dir.path() / "2024");
  }
}

} // namespace
} // namespace velmora

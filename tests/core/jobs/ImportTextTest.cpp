#include "core/jobs/ImportText.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

JobReport importReport(std::vector<ImportFileResult> imports,
                       std::optional<JobProblem> problem = std::nullopt) {
  auto report = JobReport::bare(JobKind::importRecordings, JobOrigin::user,
                                problem ? Outcome::failure : Outcome::success, std::move(problem));
  report.imports = std::move(imports);
  return report;
}

const auto stored = ImportFileResult::stored("local-1");
const auto alreadyThere = ImportFileResult::refused(ImportRefusal::alreadyInArchive);
const auto tooShort = ImportFileResult::refused(ImportRefusal::tooShort);
const auto notAudio = ImportFileResult::refused(ImportRefusal::notAudio);
const auto failed = ImportFileResult::failed();

TEST(ImportTextTest, FixedTexts) {
  EXPECT_EQ(ImportText::button, "Import audio\u2026");
  EXPECT_EQ(ImportText::panelPrompt, "Import");
  EXPECT_EQ(ImportText::panelMessage,
            "Each file becomes a recording of the archive and is transcribed. Ogg Opus and MP3 are kept as "
            "they are, other audio is converted to Ogg Opus; the original file is left where it is.");
  EXPECT_EQ(ImportText::cancelHelp, "Stop before the next file; the file in hand is not imported");
}

TEST(ImportTextTest, TheSummaryCountsEachKindInItsOrder) {
  struct Case {
    std::string name;
    JobReport report;
    std::optional<std::string> line;
  };
  const Case cases[] = {
      {"stored and already there", importReport({stored, alreadyThere, stored, stored}),
       "3 imported, 1 already in the archive"},
      {"nothing stored", importReport({notAudio, tooShort, notAudio}),
       "Nothing imported: 1 too short, 2 could not be read"},
      {"stopped after one", importReport({stored}, JobProblem::cancelled()),
       "1 imported; the import was cancelled"},
      {"stopped before the first ended", importReport({}, JobProblem::cancelled()),
       "The import was cancelled"},
      {"refused while another runs", importReport({stored}, JobProblem::busy(JobKind::importRecordings)),
       "Another import is running; add the files again when it has ended"},
      {"nothing to say", importReport({}), std::nullopt},
      {"every kind", importReport({failed, notAudio, stored, tooShort, alreadyThere, stored}),
       "2 imported, 1 already in the archive, 1 too short, 1 could not be read, 1 could not be imported"},
      {"only failures, then stopped", importReport({failed}, JobProblem::cancelled()),
       "Nothing imported: 1 could not be imported; the import was cancelled"},
  };
  for (const auto& c : cases) EXPECT_EQ(ImportText::result(c.report), c.line) << c.name;
}

TEST(ImportFileResultTest, IsMadeFromTheStoresResult) {
  auto manifest = Manifest::forNewRecording("local-9", "name", Timestamp(), 0, Timestamp());
  EXPECT_EQ(ImportFileResult(ImportResult::stored({"/somewhere", manifest, false})),
            ImportFileResult::stored("local-9"));
  EXPECT_EQ(ImportFileResult(ImportResult::refused(ImportRefusal::tooShort)), tooShort);
  EXPECT_NE(failed, notAudio);
}

} // namespace
} // namespace velmora

/*
 * Pins down the words, names and equality of the small values that jobs report with. No job runs
 * here: each test builds values through their factory functions and compares text, carried data or
 * whole values. A problem is built first, a report may carry it, and the report's text form then
 * quotes the problem's sentence, so a changed sentence can fail tests for both types. Equality is
 * checked apart from text, since different values can read the same.
 */
#include "core/jobs/JobOrigin.h"
#include "core/jobs/JobProblem.h"
#include "core/jobs/JobReport.h"
#include "core/jobs/SettingsChangeError.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(JobOriginTest, NamesRoundTripExactly) {
  EXPECT_EQ(jobOriginName(JobOrigin::user), "user");
  EXPECT_EQ(jobOriginName(JobOrigin::background), "background");
  // Goes through allJobOrigins, so an origin added to that list is checked for its round trip
  // without a change here.
  for (auto origin : allJobOrigins) EXPECT_EQ(jobOriginFromName(jobOriginName(origin)), origin);
  // The lookup is case-sensitive, and an unknown or empty name gives nullopt instead of falling
  // back to some origin.
  EXPECT_EQ(jobOriginFromName("User"), std::nullopt);
  EXPECT_EQ(jobOriginFromName(""), std::nullopt);
}

TEST(JobProblemTest, SentencesAreTheUsersOwn) {
  // The expected text spells provider names for display, such as "OpenAI", unlike the lower-case
  // names seen in logs. A refused storage key joins a fixed opening to the bucket check's own
  // reason, with the code in brackets if there is one.
  const std::pair<JobProblem, std::string> cases[] = {
      {JobProblem::busy(JobKind::sync), "Another job is running"},
      {JobProblem::keyRejected(ModelProvider::local), "Local rejected the API key; it was not stored"},
      {JobProblem::keyRejected(ModelProvider::elevenlabs),
       "ElevenLabs rejected the API key; it was not stored"},
      {JobProblem::keyRejected(ModelProvider::openai), "OpenAI rejected the API key; it was not stored"},
      {JobProblem::keyRejected(ModelProvider::openrouter),
       "OpenRouter rejected the API key; it was not stored"},
      {JobProblem::keyRejected(ModelProvider::anthropic),
       "Anthropic rejected the API key; it was not stored"},
      {JobProblem::storageKeyRefused(BucketCheck::readOnly()),
       "The access key was not stored: the access key cannot write"},
      {JobProblem::storageKeyRefused(BucketCheck::rejected("local_io_error")),
       "The access key was not stored: the storage refused the request (local_io_error)"},
      {JobProblem::locked(), "Another sync is already running"},
      {JobProblem::cancelled(), "Cancelled"},
      {JobProblem::transcriptionUnavailable(),
       "Transcription is off, or no API key is stored for its provider"},
      {JobProblem::invalidKey(), "That is not a valid API key"},
      {JobProblem::keyCheckFailed(), "The API key could not be checked; it was not stored"},
      {JobProblem::invalidStorageKey(), "That is not a valid access key ID and secret"},
      {JobProblem::storageNotConfigured(), "Turn the storage on and save its settings first"},
      {JobProblem::loginFailed(), "The login did not complete"},
      {JobProblem::invalidTitle(), "The name is too long (at most 120 characters)"},
      {JobProblem::notEnoughSpaceForVideo(),
       "A video needs at least 5 GB of free disk space; nothing was recorded"},
      {JobProblem::failed(), "Something went wrong; see Diagnostics"},
      {JobProblem::summaryUnavailable(SummaryUnavailableReason::noKey(ModelProvider::openai)),
       "No OpenAI API key is stored"},
  };
  for (const auto& [problem, sentence] : cases) EXPECT_EQ(problem.description(), sentence);
}

TEST(JobProblemTest, EqualityComparesTheCarriedValue) {
  // Both sentences are "Another job is running" although the kinds differ, so comparing
  // descriptions can't stand in for comparing problems.
  EXPECT_EQ(JobProblem::busy(JobKind::sync).description(), JobProblem::busy(JobKind::login).description());
  EXPECT_NE(JobProblem::busy(JobKind::sync), JobProblem::busy(JobKind::login));
  EXPECT_EQ(JobProblem::busy(JobKind::login), JobProblem::busy(JobKind::login));
  EXPECT_NE(JobProblem::keyRejected(ModelProvider::local), JobProblem::keyRejected(ModelProvider::openai));
  EXPECT_NE(JobProblem::locked(), JobProblem::cancelled());
  EXPECT_NE(JobProblem::storageKeyRefused(BucketCheck::readOnly()),
            JobProblem::storageKeyRefused(BucketCheck::keyRejected()));
  // The accessors hand back the carried value, or nullopt for a problem that carries none of that
  // sort.
  EXPECT_EQ(JobProblem::storageKeyRefused(BucketCheck::readOnly()).storageCheck(), BucketCheck::readOnly());
  EXPECT_EQ(JobProblem::failed().storageCheck(), std::nullopt);
  EXPECT_EQ(JobProblem::busy(JobKind::transcription).runningKind(), JobKind::transcription);
  EXPECT_EQ(JobProblem::failed().runningKind(), std::nullopt);
}

// Keeps kind, origin and outcome fixed, so that the answers of started() below can differ only
// through the problem.
JobReport reportWith(std::optional<JobProblem> problem) {
  return JobReport::bare(JobKind::sync, JobOrigin::user, Outcome::failure, std::move(problem));
}

TEST(JobReportTest, OnlyBusyAndLockedCountAsNotStarted) {
  EXPECT_FALSE(reportWith(JobProblem::busy(JobKind::login)).started());
  EXPECT_FALSE(reportWith(JobProblem::locked()).started());
  // A cancelled job counts as started, and so does a failure without any problem.
  EXPECT_TRUE(reportWith(JobProblem::cancelled()).started());
  EXPECT_TRUE(reportWith(JobProblem::failed()).started());
  EXPECT_TRUE(reportWith(JobProblem::loginFailed()).started());
  EXPECT_TRUE(reportWith(std::nullopt).started());
}

TEST(JobReportTest, TextFormNamesKindOriginExitProblemAndNotificationCount) {
  auto report = JobReport::bare(JobKind::sync, JobOrigin::background, Outcome::success, std::nullopt);
  EXPECT_EQ(report.description(), "JobReport(sync, background, exit 0, problem: none, 0 notifications)");

  report.notifications.push_back(NotificationKind::sessionExpired());
  // The nickname must not show up in the text form: the string expected next differs from the
  // first one only in its notification count.
  report.nickname = "Ada";
  EXPECT_EQ(report.description(), "JobReport(sync, background, exit 0, problem: none, 1 notifications)");

  // The number after "exit" follows the outcome: 0 for success above, 5 for locked here.
  const auto locked =
      JobReport::bare(JobKind::fullCheck, JobOrigin::user, Outcome::locked, JobProblem::locked());
  EXPECT_EQ(locked.description(),
            "JobReport(fullCheck, user, exit 5, problem: Another sync is already running, 0 notifications)");
}

TEST(JobReportTest, BareReportCarriesNoFacts) {
  const auto report =
      JobReport::bare(JobKind::login, JobOrigin::user, Outcome::failure, JobProblem::cancelled());
  EXPECT_TRUE(report.notifications.empty());
  EXPECT_FALSE(report.nickname);
  EXPECT_TRUE(report.finished.empty());
  EXPECT_TRUE(report.modelServers.empty());
  EXPECT_FALSE(report.speechModelLoads);
  EXPECT_FALSE(report.speakerNames);

  // Only the optional differs between the two: an empty map is set in one and nothing in the
  // other. Equality must tell these apart.
  auto withNames = report;
  withNames.speakerNames = std::map<std::string, std::string>{};
  EXPECT_NE(withNames, report) << "an empty set of names is not the same as none read";
}

TEST(SettingsChangeErrorTest, SentencesAndEquality) {
  EXPECT_EQ(SettingsChangeError::protectedLocation("Documents").description(),
            "The archive folder cannot be inside Documents; choose another folder");
  // The text is carried through word for word. No interval is checked here, and an empty text
  // stays empty instead of gaining a default sentence.
  EXPECT_EQ(SettingsChangeError::invalid("interval must be at least 5 minutes").description(),
            "interval must be at least 5 minutes");
  EXPECT_EQ(SettingsChangeError::invalid("").description(), "");
  EXPECT_EQ(SettingsChangeError::cannotWrite().description(), "The settings could not be saved");

  EXPECT_EQ(SettingsChangeError::invalid("a"), SettingsChangeError::invalid("a"));
  EXPECT_NE(SettingsChangeError::invalid("a"), SettingsChangeError::invalid("b"));
  // Both carry "Documents", so only the kind of error makes them unequal.
  EXPECT_NE(SettingsChangeError::invalid("Documents"), SettingsChangeError::protectedLocation("Documents"));
}

} // namespace
} // namespace velmora

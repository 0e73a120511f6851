/*
 * Pins the text name of each job kind and the order of allJobKinds, checking the way from kind to
 * name and back.
 */
#include "core/status/JobKind.h"

#include <gtest/gtest.h>

#include <set>

namespace velmora {
namespace {

TEST(JobKindTest, NamesAreTheRawValuesInTheDeclaredOrder) {
  const char* expected[] = {"sync",
                            "fullCheck",
                            "transcription",
                            "retryFailed",
                            "retranscribe",
                            "renderTranscripts",
                            "unqueue",
                            "editRecording",
                            "deleteRecordings",
                            "regenerateSummary",
                            "beginRecording",
                            "finishRecording",
                            "importRecordings",
                            "login",
                            "logout",
                            "saveModelKey",
                            "removeModelKey",
                            "saveStorageKey",
                            "removeStorageKey"};
  // Has to be an ASSERT: with more kinds than names, the loop below would read past the end of
  // expected.
  ASSERT_EQ(allJobKinds.size(), std::size(expected));
  for (std::size_t i = 0; i < allJobKinds.size(); ++i) {
    EXPECT_EQ(jobKindName(allJobKinds[i]), expected[i]);
    EXPECT_EQ(jobKindFromName(expected[i]), allJobKinds[i]);
  }
  // A set drops duplicates, so equal sizes mean that no kind is listed twice.
  EXPECT_EQ(std::set<JobKind>(allJobKinds.begin(), allJobKinds.end()).size(), allJobKinds.size());
}

TEST(JobKindTest, OtherTextsNameNoKind) {
  // Near misses of real names: a capital letter, an underscore form and a trailing space are
  // refused, so the match is exact, without trimming or case folding.
  for (const char* unknown : {"Sync", "", "full_check", "sync "})
    EXPECT_EQ(jobKindFromName(unknown), std::nullopt);
}

} // namespace
} // namespace velmora

/*
 * Checks the texts and choices UpdateStatus derives from its fields: the summary line, the version
 * that can be downloaded and the title of the menu entry. statusAfterCheck gives the status a
 * finished check leaves behind, and the tests then set single fields on top. The summary gets its
 * time text from a formatter passed in, so TimeNames can replace real dates with fixed words and
 * show which time was asked for.
 */
#include "core/update/UpdateStatus.h"

#include "UpdateTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using test::referenceNow;

// The two times differ, so the formatted word tells whether the summary used the check or the
// failure.
const Timestamp checked = referenceNow - 2h;
const Timestamp failed = referenceNow - 1h;

// Running 0.4.0 on 2.36; a check two hours ago found `latest` needing `minimum`.
UpdateStatus statusAfterCheck(std::optional<AppVersion> latest, std::optional<SystemVersion> minimum) {
  // The field available is left unset, so menuTitle has nothing to show until a test fills it in.
  return UpdateStatus{
      .running = {0, 4, 0},
      .system = {2, 36, 0},
      .checkedAt = checked,
      .latest = latest,
      .latestMinimumSystem = minimum,
      .now = referenceNow,
  };
}

// Names each time it is asked for, and counts the calls.
struct TimeNames {
  int calls = 0;
  UpdateStatus::TimeFormat format() {
    // The returned function holds a pointer to this object, so the TimeNames has to outlive it.
    return [this](const Timestamp& time) {
      ++calls;
      // An unexpected time turns into ELSEWHEN and so fails the comparison of the text.
      return time == checked ? std::string("CHECKED") : time == failed ? "FAILED" : "ELSEWHEN";
    };
  }
};

TEST(UpdateStatusTest, TheSummaryTakesTheFirstRuleThatApplies) {
  // These statuses meet the conditions of later rules too: the forbidden one is also checking, has
  // failed and knows a newer version. The expected texts therefore prove the order of the rules,
  // not just their wording.
  auto forbidden = statusAfterCheck(AppVersion{0, 5, 0}, SystemVersion{2, 0, 0});
  forbidden.environmentAllows = false;
  forbidden.checking = true;
  forbidden.failedAt = failed;
  auto checking = statusAfterCheck(AppVersion{0, 5, 0}, SystemVersion{2, 0, 0});
  checking.checking = true;
  checking.failedAt = failed;
  auto failedAfterFinding = statusAfterCheck(AppVersion{0, 5, 0}, SystemVersion{2, 0, 0});
  failedAfterFinding.failedAt = failed;
  auto never = statusAfterCheck(std::nullopt, std::nullopt);
  // The missing checkedAt is all that separates this status from the row "nothing announced",
  // which reads as up to date.
  never.checkedAt.reset();

  // The last column is how often the formatter is called: once where the text contains a time,
  // otherwise not at all. A newer version that needs a newer system is still named, with 2.38.0
  // shortened to 2.38, but one whose minimum is unknown is reported as up to date.
  const std::vector<std::tuple<std::string, UpdateStatus, std::string, int>> cases{
      {"environment forbids", forbidden, "Not checked in this run of the app", 0},
      {"checking", checking, "Checking\u2026", 0},
      {"failed", failedAfterFinding, "The last check failed (FAILED); it is tried again later", 1},
      {"never checked", never, "Not checked yet", 0},
      {"newer, runs here", statusAfterCheck(AppVersion{0, 5, 0}, SystemVersion{2, 36, 0}),
       "Version 0.5.0 is available (checked CHECKED)", 1},
      {"newer, needs a newer system", statusAfterCheck(AppVersion{0, 5, 0}, SystemVersion{2, 38, 0}),
       "Version 0.5.0 needs glibc 2.38 or later (checked CHECKED)", 1},
      {"newer, minimum unknown", statusAfterCheck(AppVersion{0, 5, 0}, std::nullopt),
       "Up to date (checked CHECKED)", 1},
      {"same version", statusAfterCheck(AppVersion{0, 4, 0}, SystemVersion{2, 0, 0}),
       "Up to date (checked CHECKED)", 1},
      {"older version", statusAfterCheck(AppVersion{0, 3, 0}, SystemVersion{2, 0, 0}),
       "Up to date (checked CHECKED)", 1},
      {"nothing announced", statusAfterCheck(std::nullopt, std::nullopt), "Up to date (checked CHECKED)", 1},
  };
  for (const auto& [name, status, text, calls] : cases) {
    // A new counter for each row, so that calls from earlier rows do not add up.
    TimeNames names;
    EXPECT_EQ(status.summary(names.format()), text) << name;
    EXPECT_EQ(names.calls, calls) << name;
  }
}

TEST(UpdateStatusTest, ADownloadIsOfferedForANewerVersionThatRunsHereWhateverTheSwitch) {
  // downloadable works from latest and its minimum, while menuTitle depends on available. That is
  // why the first has a value here and the second has none.
  auto status = statusAfterCheck(AppVersion{0, 5, 0}, SystemVersion{2, 36, 0});
  EXPECT_EQ(status.downloadable(), (AppVersion{0, 5, 0}));
  EXPECT_EQ(status.menuTitle(), std::nullopt) << "automatic checks off: nothing in the menu";
  status.available = AppVersion{0, 5, 0};
  EXPECT_EQ(status.menuTitle(), "Version 0.5.0 is available\u2026");

  // available is still set from above, and latest still fits this system; the environment alone
  // takes the download away.
  status.environmentAllows = false;
  EXPECT_EQ(status.downloadable(), std::nullopt);
  // Three separate reasons for no download: the system is too old (2.36 against 2.38), the minimum
  // is unknown, or the version is the running one.
  for (const auto& other : {statusAfterCheck(AppVersion{0, 5, 0}, SystemVersion{2, 38, 0}),
                            statusAfterCheck(AppVersion{0, 5, 0}, std::nullopt),
                            statusAfterCheck(AppVersion{0, 4, 0}, SystemVersion{2, 0, 0})}) {
    EXPECT_EQ(other.downloadable(), std::nullopt);
    EXPECT_EQ(other.menuTitle(), std::nullopt);
  }
}

} // namespace
} // namespace velmora

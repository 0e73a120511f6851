/*
 * Checks the plan made from a cloud recording list, a local archive and a few options. Tests fill
 * a PlanInput, planFor hands it to SyncPlanner::plan, and the actions are usually compared as
 * text, so one comparison covers kind, recording, reason and order. Parameterized suites cover a
 * single listed recording and the choice between marking and trashing; tables inside the later
 * tests cover remembered deletions and claims by imports.
 */
#include "PlanFixtures.h"

#include "core/sync/SyncPlanner.h"

#include <gtest/gtest.h>

#include <chrono>

namespace velmora {
namespace {

using test::archiveOf;
using test::copyOf;
using test::importAt;
using test::listed;
using test::minute;

// Fields a case leaves out keep these defaults: nothing listed, nothing archived, every option
// off. Designated initializers must follow declaration order, so reordering the fields breaks the
// tables below.
struct PlanInput {
  std::vector<RecordingSummary> remote{};
  std::vector<LocalRecording> local{};
  bool full = false;
  std::set<std::string> deleted{};
  bool trashRemoved = false;
  std::set<std::string> heldBack{};
};

// Passes the fields in the planner's argument order. Both flags share a type, as do the sets
// deleted and heldBack, so swapping either pair would still compile.
SyncPlan planFor(const PlanInput& input) {
  return SyncPlanner::plan(input.remote, archiveOf(input.local), input.full, input.deleted,
                           input.trashRemoved, input.heldBack);
}

std::vector<std::string> descriptions(const SyncPlan& plan) {
  std::vector<std::string> texts;
  for (const auto& action : plan.actions) texts.push_back(action.description());
  return texts;
}

const RecordingSummary a = listed("a", minute(0));
const RecordingSummary b = listed("b", minute(100));

RecordingSummary withDuration(RecordingSummary recording, std::uint64_t duration) {
  recording.duration = duration;
  return recording;
}

RecordingSummary withStart(RecordingSummary recording, Timestamp startAt) {
  recording.startAt = startAt;
  return recording;
}

struct ListedCase {
  const char* name;
  PlanInput input;
  std::vector<std::string> actions;
};

class OneListedRecording : public testing::TestWithParam<ListedCase> {};

TEST_P(OneListedRecording, GetsItsAction) {
  EXPECT_EQ(descriptions(planFor(GetParam().input)), GetParam().actions);
}

const Timestamp markedAt = minute(500);

// Reasons have a priority: missing audio is reported even if the duration differs too, and a full
// run turns only an otherwise matching copy into a plain check. Duration and start are compared
// exactly, down to one nanosecond of start. A marked copy that is listed again gets two actions,
// the cleared mark first. A remembered deletion blocks the download but no longer matters once a
// copy is back. Import and local origins never count as the cloud's copy, even under the same ID.
INSTANTIATE_TEST_SUITE_P(
    Planner, OneListedRecording,
    testing::Values(
        ListedCase{"New", {.remote = {a}}, {"download a"}},
        ListedCase{"UpToDate", {.remote = {a}, .local = {copyOf(a)}}, {"skip a"}},
        ListedCase{"NoAudioWinsOverDuration",
                   {.remote = {withDuration(a, 5)}, .local = {copyOf(a, {.audio = false})}},
                   {"check a (no audio)"}},
        ListedCase{"FilesMissing",
                   {.remote = {a}, .local = {copyOf(a, {.filesMissing = true})}},
                   {"check a (audio missing)"}},
        ListedCase{"DurationOneMillisecondOff",
                   {.remote = {withDuration(a, a.duration + 1)}, .local = {copyOf(a)}},
                   {"check a (duration changed)"}},
        ListedCase{"StartOneNanosecondOff",
                   {.remote = {withStart(a, a.startAt + std::chrono::nanoseconds(1))}, .local = {copyOf(a)}},
                   {"check a (start time changed)"}},
        ListedCase{"FullChecksAMatchingCopy",
                   {.remote = {a}, .local = {copyOf(a)}, .full = true},
                   {"check a (full)"}},
        ListedCase{"FullKeepsAnotherReason",
                   {.remote = {a}, .local = {copyOf(a, {.filesMissing = true})}, .full = true},
                   {"check a (audio missing)"}},
        ListedCase{"MarkedCopyListedAgain",
                   {.remote = {a}, .local = {copyOf(a, {.removedFromCloudAt = markedAt})}},
                   {"clear_removed a", "skip a"}},
        ListedCase{"MarkedChangedCopyListedAgain",
                   {.remote = {withDuration(a, 1)}, .local = {copyOf(a, {.removedFromCloudAt = markedAt})}},
                   {"clear_removed a", "check a (duration changed)"}},
        ListedCase{"HeldBackNew", {.remote = {a}, .heldBack = {"a"}}, {}},
        ListedCase{"HeldBackChangedCopy",
                   {.remote = {withDuration(a, 1)}, .local = {copyOf(a)}, .heldBack = {"a"}},
                   {}},
        ListedCase{"RememberedDeletion", {.remote = {a}, .deleted = {"a"}}, {}},
        ListedCase{"RememberedDeletionBackInArchive",
                   {.remote = {a}, .local = {copyOf(a)}, .deleted = {"a"}},
                   {"skip a"}},
        ListedCase{"ImportWithTheSameIDIsNoCopy",
                   {.remote = {a}, .local = {copyOf(listed("a", minute(9000)), {.origin = "import"})}},
                   {"download a"}},
        ListedCase{"LocalWithTheSameIDIsNoCopy",
                   {.remote = {a}, .local = {copyOf(a, {.origin = "local"})}},
                   {"download a"}}),
    [](const auto& info) { return std::string(info.param.name); });

// z-tie and a-tie both start at minute 5 and keep the order of the cloud list. An unstable sort,
// or one that falls back to the ID, would break this.
TEST(SyncPlanner, OrdersListedRecordingsByStartKeepingListOrderOnTies) {
  const auto late = listed("late", minute(10));
  const auto tieFirst = listed("z-tie", minute(5));
  const auto tieSecond = listed("a-tie", minute(5));
  const auto early = listed("early", minute(1));
  const auto plan = planFor({.remote = {late, tieFirst, tieSecond, early}});
  EXPECT_EQ(descriptions(plan), (std::vector<std::string>{"download early", "download z-tie",
                                                          "download a-tie", "download late"}));
}

// Removals follow the listed recordings whatever their start: b at minute 100 still precedes g-1
// at minute 50. Among themselves, start decides before ID, so g-0 at minute 60 comes last despite
// its lower ID.
TEST(SyncPlanner, PutsRemovalsLastOrderedByStartThenID) {
  const auto gone1 = listed("g-2", minute(50));
  const auto gone2 = listed("g-1", minute(50));
  const auto gone3 = listed("g-0", minute(60));
  const auto plan =
      planFor({.remote = {b, a}, .local = {copyOf(gone3), copyOf(gone1), copyOf(gone2), copyOf(a)}});
  EXPECT_EQ(descriptions(plan), (std::vector<std::string>{"skip a", "download b", "mark_removed g-1",
                                                          "mark_removed g-2", "mark_removed g-0"}));
}

TEST(SyncPlanner, LeavesARecordingAlreadyMarkedAlone) {
  const auto plan =
      planFor({.remote = {a}, .local = {copyOf(a), copyOf(b, {.removedFromCloudAt = markedAt})}});
  EXPECT_EQ(descriptions(plan), std::vector<std::string>{"skip a"});
}

TEST(SyncPlanner, CountsActionsByKind) {
  const auto plan = planFor({.remote = {a, b, listed("c", minute(200))}, .local = {copyOf(a)}});
  EXPECT_EQ(plan.counts(), (std::map<std::string, std::int64_t>{{"download", 2}, {"skip", 1}}));
}

// An archive of `listedCopies` recordings still in the cloud and `goneCopies`
// that the cloud no longer lists, plus `markedCopies` gone and already marked.
PlanInput disappearance(int listedCopies, int goneCopies, bool trashRemoved, int markedCopies = 0) {
  PlanInput input{.trashRemoved = trashRemoved};
  for (int n = 0; n < listedCopies; ++n) {
    input.remote.push_back(listed("listed-" + std::to_string(n), minute(n)));
    input.local.push_back(copyOf(input.remote.back()));
  }
  for (int n = 0; n < goneCopies; ++n)
    input.local.push_back(copyOf(listed("gone-" + std::to_string(n), minute(1000 + n))));
  for (int n = 0; n < markedCopies; ++n)
    input.local.push_back(
        copyOf(listed("marked-" + std::to_string(n), minute(2000 + n)), {.removedFromCloudAt = markedAt}));
  // Without an archived recording in the list, a foreign one keeps it from being empty. An empty
  // list suppresses removals altogether, so the no-overlap case would not be reached.
  if (listedCopies == 0) input.remote.push_back(listed("elsewhere", minute(5000)));
  return input;
}

// trashHeldBack counts recordings that were only marked although trashing was on. With trashing
// off there is nothing to hold back, so it stays 0 even in a mass disappearance.
struct GuardCase {
  const char* name;
  PlanInput input;
  std::optional<SyncAction::Kind> removal; // none: no removal action at all
  std::int64_t removals;
  std::int64_t trashHeldBack;
};

class RemovalGuards : public testing::TestWithParam<GuardCase> {};

TEST_P(RemovalGuards, DecideBetweenMarkAndTrash) {
  const auto& expected = GetParam();
  const auto plan = planFor(expected.input);
  const auto counts = plan.counts();
  std::int64_t removals = 0;
  // Both kinds are looked up so that an action of the unexpected kind fails too. An empty expected
  // removal equals neither kind, so then either one fails.
  for (const auto kind : {SyncAction::Kind::markRemoved, SyncAction::Kind::trashRemoved}) {
    const auto found = counts.find(std::string(rawValue(kind)));
    if (found == counts.end()) continue;
    EXPECT_EQ(expected.removal, kind);
    removals += found->second;
  }
  EXPECT_EQ(removals, expected.removals);
  EXPECT_EQ(plan.trashHeldBack, expected.trashHeldBack);
  EXPECT_FALSE(plan.suppressedRemovals);
}

using Kind = SyncAction::Kind;

// Trashing falls back to marking when too much vanishes at once. Six gone of 18 + 6 = 24 is
// exactly a quarter and is still trashed; 7 of 24 and 6 of 23 exceed it and are marked. Copies
// marked earlier count in the total, so 6 of 16 + 6 + 2 is a quarter again. Five gone are trashed
// even out of six, but not when the list shares no recording with the archive.
INSTANTIATE_TEST_SUITE_P(
    Planner, RemovalGuards,
    testing::Values(
        GuardCase{"SixOfTwentyFourAreNoMassDisappearance", disappearance(18, 6, true), Kind::trashRemoved, 6,
                  0},
        GuardCase{"SevenOfTwentyFour", disappearance(17, 7, true), Kind::markRemoved, 7, 7},
        GuardCase{"SixOfTwentyThree", disappearance(17, 6, true), Kind::markRemoved, 6, 6},
        GuardCase{"MarkedCopiesCountInTheShare", disappearance(16, 6, true, 2), Kind::trashRemoved, 6, 0},
        GuardCase{"FiveOfSixAreNeverMass", disappearance(1, 5, true), Kind::trashRemoved, 5, 0},
        GuardCase{"NoOverlapWithTheCloudList", disappearance(0, 5, true), Kind::markRemoved, 5, 5},
        GuardCase{"TrashOffOnlyMarks", disappearance(18, 6, false), Kind::markRemoved, 6, 0},
        GuardCase{"TrashOffMassDisappearance", disappearance(17, 7, false), Kind::markRemoved, 7, 0},
        GuardCase{"NothingGone", disappearance(3, 0, true), std::nullopt, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty list is not read as everything deleted: both copies stay untouched although trashing is
// on, and a flag reports it. No removal was planned, so none counts as held back.
TEST(SyncPlanner, EmptyCloudListSuppressesRemovals) {
  const auto plan = planFor({.local = {copyOf(a), copyOf(b)}, .deleted = {"a", "x"}, .trashRemoved = true});
  EXPECT_TRUE(plan.actions.empty());
  EXPECT_TRUE(plan.suppressedRemovals);
  EXPECT_EQ(plan.trashHeldBack, 0);
  // Only a deletion whose recording is back in the archive is forgotten.
  EXPECT_EQ(plan.forgetDeleted, std::set<std::string>{"a"});
}

// Imported and local recordings cannot vanish from the cloud, so there is no removal to suppress
// and the flag must stay off as well.
TEST(SyncPlanner, EmptyCloudListWithoutPlaudRecordingsIsAnEmptyPlan) {
  const auto plan =
      planFor({.local = {importAt("i", minute(0)), copyOf(b, {.origin = "local"})}, .trashRemoved = true});
  EXPECT_EQ(plan, SyncPlan{});
}

// Forgetting a deletion lets its recording be downloaded again, so it needs proof. Either the
// recording is back in the archive, or the list omits it while naming some Plaud copy the archive
// holds, here c. With b listed and only c archived nothing is shared, and a stays remembered.
TEST(SyncPlanner, ForgetsDeletionsOnlyWhenTheListSpeaksForTheArchive) {
  struct Case {
    const char* name;
    PlanInput input;
    std::set<std::string> forget;
  };
  const auto c = listed("c", minute(200));
  const Case cases[] = {
      {"listed and not in the archive: kept", {.remote = {a, c}, .local = {copyOf(c)}, .deleted = {"a"}}, {}},
      {"no longer listed: forgotten", {.remote = {c}, .local = {copyOf(c)}, .deleted = {"a"}}, {"a"}},
      {"back in the archive: forgotten", {.remote = {a}, .local = {copyOf(a)}, .deleted = {"a"}}, {"a"}},
      {"list of another account: kept", {.remote = {b}, .local = {copyOf(c)}, .deleted = {"a"}}, {}},
      {"no Plaud recording to compare: kept",
       {.remote = {b}, .local = {importAt("i", minute(0))}, .deleted = {"a"}},
       {}},
  };
  for (const auto& testCase : cases)
    EXPECT_EQ(planFor(testCase.input).forgetDeleted, testCase.forget) << testCase.name;
}

// An import claims at most one download, the nearest within 120 s of start and 2 s of length, both
// limits included. Starts are cut to whole milliseconds, so 999,999 ns beyond the limit still
// match. With the import at 0 and downloads at -2 s and +2 s, the earlier one wins. When i at 1 s
// has taken x at 0, j at 2 s gets y at 10 s. Held-back and deleted recordings leave the search, so
// the import moves on to another.
TEST(SyncPlanner, ImportsClaimTheNearestMatchingDownload) {
  struct Case {
    const char* name;
    PlanInput input;
    std::vector<std::string> actions;
  };
  const auto start = minute(0);
  const auto at = [&](std::int64_t milliseconds) { return start + std::chrono::milliseconds(milliseconds); };
  const Case cases[] = {
      {"starts 120 s apart match",
       {.remote = {a}, .local = {importAt("i", at(120'000))}},
       {"skip a (imported)"}},
      {"starts further apart do not", {.remote = {a}, .local = {importAt("i", at(120'001))}}, {"download a"}},
      {"starts compared in whole milliseconds",
       {.remote = {a}, .local = {importAt("i", at(120'000) + std::chrono::nanoseconds(999'999))}},
       {"skip a (imported)"}},
      {"lengths 2 s apart match",
       {.remote = {a}, .local = {importAt("i", start, a.duration + 2'000)}},
       {"skip a (imported)"}},
      {"lengths further apart do not",
       {.remote = {a}, .local = {importAt("i", start, a.duration + 2'001)}},
       {"download a"}},
      {"a recording shorter than a minute is never claimed",
       {.remote = {listed("short", start, 59'999)}, .local = {importAt("i", start, 59'999)}},
       {"download short"}},
      {"the earlier import claims, the other claims nothing",
       {.remote = {a}, .local = {importAt("i-late", at(1'000)), importAt("i-early", at(-1'000))}},
       {"skip a (imported)"}},
      {"equal distance: the earlier candidate is claimed",
       {.remote = {listed("second", at(2'000)), listed("first", at(-2'000))},
        .local = {importAt("i", start)}},
       {"skip first (imported)", "download second"}},
      {"the nearer candidate is claimed",
       {.remote = {listed("far", at(-5'000)), listed("near", at(1'000))}, .local = {importAt("i", start)}},
       {"download far", "skip near (imported)"}},
      {"each import claims one candidate",
       {.remote = {listed("x", at(0)), listed("y", at(10'000))},
        .local = {importAt("i", at(1'000)), importAt("j", at(2'000))}},
       {"skip x (imported)", "skip y (imported)"}},
      {"a held-back recording is no candidate",
       {.remote = {listed("held", at(0)), listed("other", at(30'000))},
        .local = {importAt("i", at(0))},
        .heldBack = {"held"}},
       {"skip other (imported)"}},
      {"a remembered deletion is no candidate",
       {.remote = {listed("gone", at(0)), listed("other", at(30'000))},
        .local = {importAt("i", at(0))},
        .deleted = {"gone"}},
       {"skip other (imported)"}},
      {"a Plaud copy is no candidate",
       {.remote = {a}, .local = {copyOf(a), importAt("i", start)}},
       {"skip a"}},
  };
  for (const auto& testCase : cases)
    EXPECT_EQ(descriptions(planFor(testCase.input)), testCase.actions) << testCase.name;
}

// The import at 29 s is 1 s from y and 29 s from x. Both are in reach, but it covers one download
// only, so x must still be fetched. IDs in seen were present at planning: old does not count as
// arrived although it starts together with x.
TEST(SyncPlanner, ArrivedImportTakesOnlyTheDownloadItIsNearest) {
  const auto x = listed("x", minute(0));
  const auto y = listed("y", minute(0) + std::chrono::seconds(30));
  const auto arrived = importAt("new", minute(0) + std::chrono::seconds(29)).manifest;
  const auto old = importAt("old", minute(0)).manifest;
  struct Case {
    const char* name;
    std::string id;
    std::set<std::string> seen;
    std::vector<Manifest> archive;
    bool taken;
  };
  const Case cases[] = {
      {"the nearest download", "y", {}, {arrived}, true},
      {"another download is nearer", "x", {}, {arrived}, false},
      {"an import present when the pass planned", "x", {"old"}, {old}, false},
      {"no import at all", "x", {}, {copyOf(x).manifest}, false},
  };
  for (const auto& testCase : cases)
    EXPECT_EQ(SyncPlanner::takenByArrivedImport(testCase.id, {x, y}, testCase.seen, testCase.archive),
              testCase.taken)
        << testCase.name;
}

// Walking the complete lists catches an enumerator whose raw value does not convert back. The C++
// spelling markRemoved is not the raw value mark_removed, and must give no value rather than a
// near match.
TEST(SyncAction, TextsAndRawValues) {
  EXPECT_EQ(SyncAction::skip("a", SkipReason::imported).description(), "skip a (imported)");
  EXPECT_EQ(SyncAction::trashRemoved("a").description(), "trash_removed a");
  for (const auto kind : allSyncActionKinds) EXPECT_EQ(syncActionKindFromRawValue(rawValue(kind)), kind);
  for (const auto reason : allCheckReasons) EXPECT_EQ(checkReasonFromRawValue(rawValue(reason)), reason);
  for (const auto reason : allSkipReasons) EXPECT_EQ(skipReasonFromRawValue(rawValue(reason)), reason);
  EXPECT_EQ(syncActionKindFromRawValue("markRemoved"), std::nullopt);
  EXPECT_EQ(skipReasonFromRawValue("upToDate"), std::nullopt);
}

} // namespace
} // namespace velmora

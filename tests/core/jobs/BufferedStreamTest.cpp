#include "core/jobs/BufferedStream.h"
#include "core/jobs/JobControl.h"

#include "JobsTestSupport.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>

namespace velmora {
namespace {

using test::StreamRecorder;

TEST(BufferedStreamTest, DeliversInOrderWhatWasPublishedBeforeAndAfterSubscribing) {
  BufferedStream<int> stream(8);
  stream.publish(1);
  stream.publish(2);
  StreamRecorder<int> reader(stream);
  stream.publish(3);
  EXPECT_EQ(reader.waitFor(3), (std::vector<int>{1, 2, 3}));
}

TEST(BufferedStreamTest, ASlowReaderLosesTheOldestValuesAndNeverBlocksThePublisher) {
  BufferedStream<int> stream(3);
  std::latch entered(1);
  std::latch proceed(1);
  std::vector<int> seen;
  std::mutex mutex;
  {
    auto subscription = stream.subscribe([&](const int& value) {
      if (value == 0) {
        entered.count_down();
        proceed.wait();
      }
      std::lock_guard lock(mutex);
      seen.push_back(value);
    });
    stream.publish(0);
    entered.wait();
    // The reader is stuck in its handler: these publications must not wait for it.
    for (int value = 1; value <= 10; ++value) stream.publish(value);
    stream.finish();
    proceed.count_down();
  } // dropping the subscription waits for its thread, which drains what was kept
  EXPECT_EQ(seen, (std::vector<int>{0, 8, 9, 10}));
}

TEST(BufferedStreamTest, FinishEndsDeliveryAfterTheBufferedValuesAndDropsLaterOnes) {
  BufferedStream<int> stream(4);
  stream.publish(1);
  stream.finish();
  stream.publish(2);
  std::vector<int> seen;
  {
    auto subscription = stream.subscribe([&](const int& value) { seen.push_back(value); });
  }
  EXPECT_EQ(seen, (std::vector<int>{1}));
}

TEST(BufferedStreamTest, HasOneReader) {
  BufferedStream<int> stream(1);
  auto first = stream.subscribe([](const int&) {});
  EXPECT_THROW(stream.subscribe([](const int&) {}), std::logic_error);
}

TEST(JobControlTest, PublishesTheFirstProgressAndKeepsTheStopFlagInLaterOnes) {
  BufferedStream<std::optional<JobProgress>> updates(64);
  StreamRecorder<std::optional<JobProgress>> reader(updates);
  const JobControl control(JobKind::sync, updates.feed());
  const auto reporter = control.reporter();
  const auto stop = control.stop();
  const PassProgress first(JobPhase::downloading, "a", 0, 2);
  const PassProgress second(JobPhase::downloading, "b", 1, 2);

  EXPECT_FALSE(stop.isRequested());
  reporter(first);
  control.markStopping();
  EXPECT_TRUE(stop.isRequested());
  reporter(second);

  EXPECT_EQ(reader.waitFor(4), (std::vector<std::optional<JobProgress>>{
                                   JobProgress(JobKind::sync),
                                   JobProgress(JobKind::sync, first),
                                   JobProgress(JobKind::sync, first, true),
                                   JobProgress(JobKind::sync, second, true),
                               }));
  EXPECT_EQ(control.progress(), JobProgress(JobKind::sync, second, true));
}

// Steps report from threads of their own while the user asks to stop: the
// last progress published is the job's progress, never an older copy that
// lost a race to the stream.
TEST(JobControlTest, TheLastPublishedProgressIsTheJobsProgressWhateverThreadsReport) {
  constexpr int rounds = 1000;
  constexpr int reportsPerThread = 100;
  int stale = 0;
  for (int round = 0; round < rounds; ++round) {
    // Keeps only the newest value until the reader comes.
    BufferedStream<std::optional<JobProgress>> updates(1);
    const JobControl control(JobKind::sync, updates.feed());
    {
      std::latch start(3);
      const auto report = [&](const char* id) {
        const auto reporter = control.reporter();
        start.arrive_and_wait();
        for (int done = 0; done < reportsPerThread; ++done)
          reporter(PassProgress(JobPhase::pushingToStorage, id, done, reportsPerThread));
      };
      std::jthread first(report, "a");
      std::jthread second(report, "b");
      start.arrive_and_wait();
      control.markStopping();
    }
    StreamRecorder<std::optional<JobProgress>> reader(updates);
    if (reader.waitFor(1).back() != control.progress()) ++stale;
  }
  EXPECT_EQ(stale, 0) << "rounds whose last published progress was older than the job's";
}

} // namespace
} // namespace velmora

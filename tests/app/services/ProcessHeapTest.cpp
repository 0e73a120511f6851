#include <gtest/gtest.h>

#include <QProcess>

namespace velmora {
namespace {

// The checks run in a program built without the sanitizers, whose allocator
// would stand in for the heap that ProcessHeap tunes.
TEST(ProcessHeapTest, TheLaunchHeapMayUseHugePagesAndKeepsAnOrdinaryMarginOnceTheLaunchIsDone) {
  for (const auto* check : {"launch", "after"}) {
    QProcess probe;
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(QStringLiteral(VELMORA_HEAP_PROBE), {QString::fromLatin1(check)});
    ASSERT_TRUE(probe.waitForFinished(30'000)) << check;
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << check;
    EXPECT_EQ(probe.exitCode(), 0) << check << ": " << probe.readAll().toStdString();
  }
}

} // namespace
} // namespace velmora

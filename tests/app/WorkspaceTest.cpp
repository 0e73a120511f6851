/*
 * Checks that revealing a folder asks the desktop's file manager while one answers, and otherwise
 * opens the parent folder by its URL.
 */
#include "app/window/detail/Workspace.h"

#include "Eventually.h"
#include "FakeFileManager.h"
#include "OpenedUrls.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

TEST(WorkspaceTest, RevealAsksTheFileManagerAndElseOpensTheFolder) {
  const auto folder = QUrl::fromLocalFile("/tmp/archive/2025/rec");
  OpenedUrls opened({"file"});
  {
    // The fake lives just as long as this block, so the second reveal() has to fall back.
    FakeFileManager files;
    Workspace::reveal(folder);
    EXPECT_TRUE(eventually([&] { return !files.shown.empty(); }));
    EXPECT_EQ(files.shown, QStringList{"file:///tmp/archive/2025/rec"});
  }
  EXPECT_TRUE(opened.urls.empty());

  Workspace::reveal(folder);
  EXPECT_TRUE(eventually([&] { return !opened.urls.empty(); }));
  EXPECT_EQ(opened.urls, std::vector<QUrl>{QUrl::fromLocalFile("/tmp/archive/2025")});
}

} // namespace
} // namespace velmora::test

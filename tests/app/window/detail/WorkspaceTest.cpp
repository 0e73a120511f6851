/*
 * Checks what leaves the application for the desktop: a folder is shown by the file manager, or
 * its parent opened when none answers, and links open only for http and https with a host.
 * OpenedUrls collects the URLs opened for the schemes it is given. The tests compare that list
 * with what a call should have opened.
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
    FakeFileManager files;
    Workspace::reveal(folder);
    EXPECT_TRUE(eventually([&] { return !files.shown.empty(); }));
    EXPECT_EQ(files.shown, QStringList{"file:///tmp/archive/2025/rec"});
  }
  EXPECT_TRUE(opened.urls.empty());

  // The fake file manager is gone here, so the fallback opens 2025, the parent of rec.
  Workspace::reveal(folder);
  EXPECT_TRUE(eventually([&] { return !opened.urls.empty(); }));
  EXPECT_EQ(opened.urls, std::vector<QUrl>{QUrl::fromLocalFile("/tmp/archive/2025")});
}

TEST(WorkspaceTest, OnlyWebLinksOpen) {
  OpenedUrls opened({"http", "https", "file", "mailto", "javascript", "ftp"});
  struct Case {
    const char* link;
    bool opens;
  };
  for (const auto& [link, opens] : {
           Case{"https://example.com/notes?a=1#b", true},
           Case{"http://example.com", true},
           Case{"HTTPS://Example.com/x", true},
           Case{"file:///etc/passwd", false},
           Case{"javascript:alert(1)", false},
           Case{"mailto:someone@example.com", false},
           Case{"ftp://example.com/file", false},
           Case{"http://", false},
           Case{"relative/path", false},
           Case{"", false},
       }) {
    SCOPED_TRACE(link);
    // Emptied so that the count below belongs to this link alone.
    opened.urls.clear();
    EXPECT_EQ(Workspace::openLink(link), opens);
    EXPECT_EQ(opened.urls.size(), opens ? 1U : 0U);
  }
}

} // namespace
} // namespace velmora::test

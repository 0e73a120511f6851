/*
 * Checks what the desktop's file chooser is asked for and how its answer becomes local paths, with
 * a fake chooser standing in on the bus. The fake is built before the request with a response
 * code, the URIs to return and, in some tests, a portal version, and it records what it was asked.
 * An empty optional means the portal was not used and the caller needs its own dialog, which
 * differs from a chooser that was used and cancelled.
 */
#include "app/window/FileChooserPortal.h"
#include "app/window/AudioFileDialog.h"

#include "FakeFileChooser.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::FakeFileChooser;

const RecordingsModel::AudioChoice choice{{"m4a", "mp3"}, "Import", "The files are copied into the archive."};

TEST(FileChooserPortalTest, TheDesktopsChooserIsAskedForTheAudioFilesInAnyCase) {
  // Response 0 is a completed choice. The %20 must come back as a space, and the https address
  // must be dropped because it has no local path.
  FakeFileChooser portal(0, {QStringLiteral("file:///home/u/Talk%20one.MP3"),
                             QStringLiteral("file:///home/u/b.m4a"),
                             QStringLiteral("https://example.test/remote.mp3")});
  const auto files = AudioFileDialog::choose(choice);
  EXPECT_EQ(files, (std::vector<std::filesystem::path>{"/home/u/Talk one.MP3", "/home/u/b.m4a"}))
      << "only local files";

  const auto asked = portal.asked();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].title, "Import audio");
  EXPECT_EQ(asked[0].options.value("accept_label").toString(), "Import");
  EXPECT_TRUE(asked[0].options.value("multiple").toBool());
  EXPECT_TRUE(asked[0].options.value("modal").toBool());
  EXPECT_EQ(asked[0].filterName, "Audio files");
  // Glob patterns are case-sensitive, so a letter becomes a pair and a digit stays: "m4a" turns
  // into "*.[mM]4[aA]".
  EXPECT_EQ(asked[0].patterns, (QStringList{"*.[mM]4[aA]", "*.[mM][pP]3"}));
  EXPECT_TRUE(asked[0].options.value("current_folder").toByteArray().endsWith('\0'));
}

TEST(FileChooserPortalTest, ACancelledChoiceIsNoFile) {
  FakeFileChooser portal(1, {});
  EXPECT_TRUE(AudioFileDialog::choose(choice).empty());
  // Response 1 is the user's cancel. It counts as an answer, so the chooser is asked once and not
  // again.
  EXPECT_EQ(portal.asked().size(), 1u);
}

TEST(FileChooserPortalTest, AFolderIsAskedForInTheFolderModeOfAPortalThatHasOne) {
  const FileChooserPortal::Request request{
      "Choose the folder", "Choose", {}, {}, "/home/u", false, FileChooserPortal::Pick::folder};
  {
    // The inner scope ends this fake before the older one takes its place.
    FakeFileChooser portal(0, {QStringLiteral("file:///home/u/Talks%20here")});
    EXPECT_EQ(FileChooserPortal::open(request, nullptr), QStringList{"/home/u/Talks here"});
    const auto asked = portal.asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].options.value("directory").toBool());
    EXPECT_FALSE(asked[0].options.value("multiple").toBool());
    EXPECT_FALSE(asked[0].options.contains("filters"));
    // The portal takes the folder as zero-terminated bytes: "/home/u" has 7 characters, and length
    // 8 keeps the terminator in the comparison.
    EXPECT_EQ(asked[0].options.value("current_folder").toByteArray(), QByteArray("/home/u", 8));
  }
  // One before version 3 would ignore the folder mode and hand back a file.
  FakeFileChooser older(0, {QStringLiteral("file:///home/u/a.mp3")}, 2);
  EXPECT_EQ(FileChooserPortal::open(request, nullptr), std::nullopt);
  EXPECT_TRUE(older.asked().empty());
}

// Version 3 ignores the folder to open on: the caller's own dialog, which
// opens on it, is shown instead of a chooser that opens on Recent.
TEST(FileChooserPortalTest, AFolderToOpenOnNeedsAPortalThatTakesIt) {
  FakeFileChooser portal(0, {QStringLiteral("file:///home/u/Talks")}, 3);
  const FileChooserPortal::Request onFolder{
      "Choose the folder", "Choose", {}, {}, "/home/u", false, FileChooserPortal::Pick::folder};
  EXPECT_EQ(FileChooserPortal::open(onFolder, nullptr), std::nullopt);
  EXPECT_TRUE(portal.asked().empty());
  // With no folder to open on, the same version 3 portal is good enough, so the refusal above came
  // from the folder alone.
  auto anywhere = onFolder;
  anywhere.folder.clear();
  EXPECT_EQ(FileChooserPortal::open(anywhere, nullptr), QStringList{"/home/u/Talks"});
}

// Without a portal's file chooser the caller shows a dialog of its own.
TEST(FileChooserPortalTest, WithoutAFileChooserOnTheBusThereIsNoAnswer) {
  const FileChooserPortal::Request request{"Import", "Import", "Audio files", {"*.mp3"}, {}, true};
  EXPECT_EQ(FileChooserPortal::open(request, nullptr), std::nullopt);
}

} // namespace
} // namespace velmora

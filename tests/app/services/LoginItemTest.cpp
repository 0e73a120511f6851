/*
 * Checks start at login against real desktop entries in a temporary home. LoginItem takes its
 * status from the entry file and the program that file names, so the tests write an entry, call
 * one operation, and compare both the status and the file left behind. Registering writes the
 * entry, unregistering removes it, setting does either only where the status calls for it, and
 * renewing rewrites an older entry of the same program. Failures to write or remove come out as
 * LoginItemError.
 */
#include "app/services/LoginItem.h"

#include "app/services/LoginItemError.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/VolumeLimits.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <vector>

namespace velmora {
namespace {

using Status = LoginItem::Status;

struct LoginItemTest : testing::Test {
  test::TempDir home;
  // Only a path, built from home and therefore declared after it. Registering has to create this
  // folder and autostart below it.
  std::filesystem::path configHome = home / "config";

  // The program has to exist on disk, since an entry that names a missing one reads as notFound.
  std::filesystem::path program(const std::string& name) {
    auto path = home / name;
    test::writeProgram(path, "#!/bin/sh\n");
    return path;
  }
  // Goes past LoginItem, so a test can set up entries it would not write itself, such as hidden or
  // broken ones.
  void writeEntry(const std::string& text) {
    test::writeFile(configHome / "autostart" / "velmora.desktop", text);
  }
};

TEST_F(LoginItemTest, RegisteringWritesAnAutostartEntryThatStartsTheProgram) {
  test::LogCapture log;
  LoginItem item(configHome, program("velmora"));
  EXPECT_EQ(item.currentStatus(), Status::notRegistered);
  EXPECT_EQ(item.registerItem(), Status::enabled);
  EXPECT_EQ(test::readFile(configHome / "autostart" / "velmora.desktop"),
            "[Desktop Entry]\nType=Application\nName=velmora\nComment=Keep, transcribe and refine your "
            "recorded conversations\nExec=\"" +
                (home / "velmora").string() +
                "\" --autostart\nIcon=com.velmora.app\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
  // As the desktop reads it.
  QProcess validate;
  // Needs desktop-file-validate on the machine: if it cannot be started, waitForFinished returns
  // false and the test fails.
  validate.start("desktop-file-validate", {QString::fromStdString(item.entryPath().string())});
  ASSERT_TRUE(validate.waitForFinished());
  EXPECT_EQ(validate.exitCode(), 0) << validate.readAll().toStdString();
  EXPECT_EQ(item.unregisterItem(), Status::notRegistered);
  EXPECT_FALSE(std::filesystem::exists(item.entryPath()));
  // The whole log is compared, so asking for the status must not write a message.
  EXPECT_EQ(log.messages(), (std::vector<std::string>{"login item registered", "login item unregistered"}));
}

// The program's path goes through the entry's quoting and escapes and comes
// back whole; a wrong reading would name a program that does not exist.
TEST_F(LoginItemTest, ProgramPathsWithAwkwardCharactersReadBackWhole) {
  // FAT and exFAT hold no file named with a quote, a backslash or a control character.
  std::vector<std::string> refused;
  // Each name holds something that is special in an Exec line or in the entry's text. Quote,
  // dollar, backslash and backtick need escapes inside the quotes, a percent sign starts a field
  // code unless doubled, and a raw line break would end the value.
  for (const std::string name : {"with space", "quote\"d", "dollar$HOME", "back\\slash", "back`tick", "100%",
                                 "tab\there", "new\nline", "semi;colon'"}) {
    SCOPED_TRACE(name);
    if (!test::volumeHoldsName(home.path(), name)) {
      refused.push_back(name);
      continue;
    }
    LoginItem item(configHome, program(name));
    EXPECT_EQ(item.registerItem(), Status::enabled);
    // A program beside it whose name is a prefix must not count instead.
    std::filesystem::remove(home / name);
    // With the program gone the status must turn, which shows that "enabled" came from this very
    // path. For "with space", a reading cut at the space would look for "with".
    EXPECT_EQ(item.currentStatus(), Status::notFound);
  }
  // Skipping waits until after the loop, so every name the volume can hold has been checked by
  // then.
  if (!refused.empty()) GTEST_SKIP() << "the volume holds no file named " << testing::PrintToString(refused);
}

TEST_F(LoginItemTest, StatusIsReadFromTheEntryAndItsProgram) {
  const auto velmora = program("velmora").string();
  // Spaces around the equals sign and arguments after the program do not matter. Hidden=true or
  // X-GNOME-Autostart-enabled=false reads as notRegistered though the program exists, and keys
  // count only in the [Desktop Entry] group. A folder is no program, and a bare name such as sh is
  // searched for among the installed programs.
  const std::vector<std::pair<std::string, Status>> cases{
      {"[Desktop Entry]\nExec=" + velmora + "\n", Status::enabled},
      {"[Desktop Entry]\nExec = " + velmora + " --minimised\n", Status::enabled},
      {"[Desktop Entry]\nExec=\"" + velmora + "\"\nHidden=true\n", Status::notRegistered},
      {"[Desktop Entry]\nExec=" + velmora + "\nHidden = true \n", Status::notRegistered},
      {"[Desktop Entry]\nExec=" + velmora + "\nHidden=false\n", Status::enabled},
      {"[Desktop Entry]\nExec=" + velmora + "\nX-GNOME-Autostart-enabled=false\n", Status::notRegistered},
      {"[Desktop Entry]\nExec=" + velmora + "\nX-GNOME-Autostart-enabled=true\n", Status::enabled},
      {"[Desktop Entry]\nExec=" + velmora + "\n[Other Group]\nHidden=true\n", Status::enabled},
      {"[Desktop Entry]\nExec=" + velmora + "-gone\n", Status::notFound},
      {"[Desktop Entry]\nExec=" + (home / "config").string() + "\n", Status::notFound},
      {"[Desktop Entry]\nName=velmora\n", Status::notFound},
      {"[Other Group]\nExec=" + velmora + "\n", Status::notFound},
      {"[Desktop Entry]\nExec=sh\n", Status::enabled},
      {"[Desktop Entry]\nExec=no-such-program-here\n", Status::notFound},
  };
  for (const auto& [text, status] : cases) {
    SCOPED_TRACE(text);
    writeEntry(text);
    // The item is given the same existing program in every case, yet the result differs: the
    // status follows the program the entry names, not the one passed here.
    EXPECT_EQ(LoginItem(configHome, velmora).currentStatus(), status);
  }
}

// An earlier version's entry started the program without the argument that
// keeps a start at login in the tray; only such an entry of this program is
// written anew.
TEST_F(LoginItemTest, AnEarlierEntryOfThisProgramIsRenewedAndNoOtherIs) {
  const auto velmora = program("velmora");
  const auto other = program("other").string();
  const auto quoted = "\"" + velmora.string() + "\"";
  struct Case {
    std::string entry;
    bool renewed;
  };
  // Quoted or not, an entry that names this program without the argument is renewed. One that
  // already has the argument, is hidden, or names another or a missing program stays as it is,
  // including lines the user changed, such as Name=Mine.
  for (const auto& c : std::vector<Case>{
           {"[Desktop Entry]\nExec=" + quoted + "\n", true},
           {"[Desktop Entry]\nExec=" + velmora.string() + "\n", true},
           {"[Desktop Entry]\nExec=" + quoted + " --autostart\nName=Mine\n", false},
           {"[Desktop Entry]\nExec=" + quoted + "\nHidden=true\n", false},
           {"[Desktop Entry]\nExec=" + other + "\n", false},
           {"[Desktop Entry]\nExec=/gone/velmora\n", false},
       }) {
    SCOPED_TRACE(c.entry);
    writeEntry(c.entry);
    LoginItem item(configHome, velmora);
    item.renewEarlierEntry();
    const auto now = test::readFile(item.entryPath());
    if (c.renewed) {
      EXPECT_NE(now.find("\nExec=" + quoted + " --autostart\n"), std::string::npos) << now;
      EXPECT_EQ(item.currentStatus(), Status::enabled);
    } else {
      // Compares the whole text, so even a rewrite with the same meaning would fail.
      EXPECT_EQ(now, c.entry);
    }
  }
  std::filesystem::remove(configHome / "autostart" / "velmora.desktop");
  LoginItem(configHome, velmora).renewEarlierEntry();
  EXPECT_FALSE(std::filesystem::exists(configHome / "autostart" / "velmora.desktop")) << "none is made";
}

TEST_F(LoginItemTest, SettingChangesTheEntryOnlyWhenItIsNotAsWanted) {
  const auto velmora = program("velmora");
  LoginItem item(configHome, velmora);
  // An entry without a value means there is no file at first; entryAfter tells whether one exists
  // at the end, which the status alone does not show.
  struct Case {
    std::optional<std::string> entry;
    bool wanted;
    Status result;
    bool entryAfter;
  };
  // Turning off removes the file only when the status is enabled. A hidden entry already reads as
  // notRegistered, so it stays on disk, and a broken one stays and still reads as notFound.
  // Turning on writes the entry from any status but enabled.
  const std::vector<Case> cases{
      {std::nullopt, true, Status::enabled, true},
      {"[Desktop Entry]\nExec=/gone/velmora\n", true, Status::enabled, true},
      {"[Desktop Entry]\nExec=" + velmora.string() + "\n", true, Status::enabled, true},
      {"[Desktop Entry]\nExec=" + velmora.string() + "\n", false, Status::notRegistered, false},
      {std::nullopt, false, Status::notRegistered, false},
      // Switched off in the desktop's own settings: turning it on writes it anew.
      {"[Desktop Entry]\nExec=" + velmora.string() + "\nX-GNOME-Autostart-enabled=false\n", true,
       Status::enabled, true},
      {"[Desktop Entry]\nExec=" + velmora.string() + "\nHidden=true\n", true, Status::enabled, true},
      {"[Desktop Entry]\nExec=" + velmora.string() + "\nHidden=true\n", false, Status::notRegistered, true},
      // Broken, but not ours to remove when turning off.
      {"[Desktop Entry]\nExec=/gone/velmora\n", false, Status::notFound, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry.value_or("none"));
    // Clears what the previous case left; removing a file that is not there is no error.
    std::filesystem::remove(item.entryPath());
    if (c.entry) writeEntry(*c.entry);
    EXPECT_EQ(item.set(c.wanted), c.result);
    EXPECT_EQ(std::filesystem::exists(item.entryPath()), c.entryAfter);
  }
}

TEST_F(LoginItemTest, AnEntryThatCannotBeWrittenOrRemovedIsAnError) {
  // A file where the autostart folder belongs: no one can write inside it.
  test::writeFile(configHome / "autostart", "");
  LoginItem item(configHome, program("velmora"));
  EXPECT_THROW(item.registerItem(), LoginItemError);

  // A folder in the entry's place cannot be removed as a file.
  std::filesystem::remove(configHome / "autostart");
  // The inner folder matters: std::filesystem::remove deletes an empty folder, so only one with
  // something in it makes the removal fail. The file in autostart's place had to go first, or this
  // path could not be created.
  std::filesystem::create_directories(item.entryPath() / "inside");
  EXPECT_THROW(item.unregisterItem(), LoginItemError);
  EXPECT_TRUE(std::filesystem::exists(item.entryPath()));
}

TEST_F(LoginItemTest, TheEntryLiesInTheConfigurationFolderOfTheEnvironment) {
  // Only an absolute XDG_CONFIG_HOME is used; with "relative" the path falls back to .config under
  // HOME. The program /v need not exist, since nothing but the path is asked for.
  const std::vector<std::pair<Environment, std::filesystem::path>> cases{
      {{{"XDG_CONFIG_HOME", "/cfg"}, {"HOME", "/home/u"}}, "/cfg/autostart/velmora.desktop"},
      {{{"XDG_CONFIG_HOME", "relative"}, {"HOME", "/home/u"}}, "/home/u/.config/autostart/velmora.desktop"},
      {{{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.config/autostart/velmora.desktop"},
  };
  for (const auto& [environment, path] : cases)
    EXPECT_EQ(LoginItem::forUser(environment, "/v").entryPath(), path);
}

TEST_F(LoginItemTest, WithoutAProgramNothingIsRegistered) {
  // The refusal must leave no entry behind, as one without a program could start nothing at login.
  EXPECT_THROW(LoginItem(configHome, "").registerItem(), LoginItemError);
  EXPECT_FALSE(std::filesystem::exists(configHome / "autostart" / "velmora.desktop"));
}

} // namespace
} // namespace velmora

#include "AccessibleApp.h"
#include "LaunchedApp.h"

#include "app/shell/XKeys.h"

#include "core/settings/SettingsStore.h"
#include "support/FakeModelService.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QTest>

#include <csignal>

#include <algorithm>
#include <map>

namespace velmora {
namespace {

using Reader = test::AccessibleApp;

constexpr std::uint32_t upKey = 0xff52;
constexpr std::uint32_t downKey = 0xff54;

// The settings pane of the application under X, read where a user sees it
// through the accessibility bus, its keys typed as a user types them; the
// text models' local server answers with one model.
struct SettingsLaunchTest : testing::Test {
  test::TempDir folder;
  test::FakeModelService local;
  test::XKeys keys;

  SettingsLaunchTest() { local.script("GET", "/v1/models", {{200, R"({"data":[{"id":"qwen"}]})", {}}}); }

  test::LaunchedApp launch() {
    Settings settings;
    settings.processing.localBase = local.base();
    std::filesystem::create_directories(folder / "home");
    SettingsStore::write(settings, folder / "home" / "settings.json", folder.path());
    return {folder, "xcb", {{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}}};
  }
};

// A node on screen and where it lies.
struct Place {
  Reader::Node node;
  QRect box;
};

// Where each node on screen lies, by its path on the bus.
std::map<QString, Place> placesOfShown(Reader& reader) {
  std::map<QString, Place> places;
  for (const auto& element : reader.read())
    places.emplace(element.node.path, Place{element.node, reader.extents(element.node)});
  return places;
}

// The nodes between `top` and `line` that lie elsewhere now, each with its
// name and move.
QString movedBetween(Reader& reader, int top, int line, const std::map<QString, Place>& before,
                     const std::map<QString, Place>& after) {
  const auto text = [](const QRect& box) {
    return QString("%1,%2 %3x%4").arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height());
  };
  QString moved;
  for (const auto& [path, was] : before) {
    if (was.box.top() < top || was.box.bottom() >= line) continue;
    const auto now = after.find(path);
    if (now == after.end() || now->second.box == was.box) continue;
    const auto element = reader.element(was.node);
    moved += QString("%1: %2 from %3 to %4\n")
                 .arg(element.role, element.name, text(was.box), text(now->second.box));
  }
  return moved;
}

// The Provider menus on screen, in order: the text models' are the last two.
std::vector<Reader::Node> providerMenus(Reader& reader) {
  std::vector<Reader::Node> menus;
  for (const auto& element : reader.read())
    if (element.role == "combo box" && element.name == "Provider") menus.push_back(element.node);
  return menus;
}

// How many models' menus are on screen.
int modelMenus(Reader& reader) {
  const auto elements = reader.read();
  return static_cast<int>(std::count_if(elements.begin(), elements.end(), [](const Reader::Element& element) {
    return element.role == "combo box" && element.name == "Model";
  }));
}

// A provider chosen by the keyboard in a text model's menu, with the pane
// scrolled to its end as a user scrolls to those menus, leaves every row
// above that menu where it was: the first model chosen also ends the
// cleanup switch's "Off while both models are None", the last one put back
// to None brings it back.
TEST_F(SettingsLaunchTest, ChoosingAProviderMovesNothingAboveItsMenu) {
  ASSERT_TRUE(keys.connected());
  auto app = launch();
  Reader reader(app.pid());
  const auto pane = reader.waitFor("page tab", "Settings");
  ASSERT_TRUE(pane) << app.output().toStdString();
  reader.press(*pane);
  ASSERT_TRUE(reader.waitFor("heading", "Settings")) << reader.dump().toStdString();
  const auto scrollBar = reader.find("scroll bar", "Settings");
  ASSERT_TRUE(scrollBar);
  // Scrolled to the end, in steps of a tenth.
  for (int step = 0; step < 12; ++step) ASSERT_TRUE(reader.perform(*scrollBar, "increase"));
  QTest::qWait(500);
  const auto window = keys.window("velmora");
  ASSERT_NE(window, 0u);

  struct Choice {
    // 0 cleanup, 1 summary.
    int menu;
    std::uint32_t key;
    int modelMenusAfter;
  };
  for (const auto& [menu, key, modelMenusAfter] :
       {Choice{0, downKey, 1}, Choice{1, downKey, 2}, Choice{1, upKey, 1}, Choice{0, upKey, 0}}) {
    SCOPED_TRACE(testing::Message() << "menu " << menu << (key == downKey ? ", Local" : ", None"));
    const auto menus = providerMenus(reader);
    ASSERT_GE(menus.size(), 2u) << reader.dump().toStdString();
    const auto provider = menus[menus.size() - 2 + menu];
    const auto before = placesOfShown(reader);
    const auto top = reader.extents(provider).top();

    // A key typed before the window has the keyboard is lost: typed again.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          if (!reader.has(provider, Reader::State::focused)) reader.focus(provider);
          keys.type(window, key);
          return QTest::qWaitFor([&] { return modelMenus(reader) == modelMenusAfter; }, 1000);
        },
        15000))
        << reader.dump().toStdString();
    // The models' status settles.
    QTest::qWait(1000);

    // The rows of the form: the pane's header above them stays out of this.
    const auto moved =
        movedBetween(reader, reader.extents(*scrollBar).top(), top, before, placesOfShown(reader));
    EXPECT_TRUE(moved.isEmpty()) << moved.toStdString();
  }
  app.signal(SIGTERM);
  EXPECT_EQ(app.exitStatus(), 0) << app.output().toStdString();
}

} // namespace
} // namespace velmora

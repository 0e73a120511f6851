/*
 * Supplies the scene, the job recorder and the fixture that the overview tests share. The scene
 * wraps a QML body in an item that carries the application's models; tests then change the session
 * through CoreSessionProbe, settle, and read or click items by name. The fixture owns the
 * application and, after launch(), the hold on its workers, which finishLaunch() lets go.
 */
#include "OverviewScene.h"

#include "CoreSessionProbe.h"
#include "Eventually.h"

#include <gtest/gtest.h>

#include <QQuickItem>

#include <thread>

namespace velmora::test {

namespace {

// Left open on purpose: the constructor appends the body and the closing brace. Each required
// property needs an entry of the same name from modelsOf().
const QByteArray models = R"(Item {
    id: root
    anchors.fill: parent
    required property StatusModel status
    required property PanelModel panel
    required property MainWindowModel mainWindow
    required property SettingsModel settings
    required property RecordingsModel recordings
)";

QVariantMap modelsOf(const ComposedApp& app) {
  const auto all = app.app().viewModels();
  QVariantMap taken;
  for (const auto* name : {"status", "panel", "mainWindow", "settings", "recordings"})
    taken.insert(QString::fromLatin1(name), all.value(QString::fromLatin1(name)));
  return taken;
}

bool showsAll(const QQuickItem* item) {
  for (; item; item = item->parentItem())
    if (!item->isVisible()) return false;
  return true;
}

} // namespace

HeldWorkers::HeldWorkers(CoreSession& session) {
  // A shared future can be copied with the task, which a plain one cannot. The wait ends when the
  // promise is fulfilled or destroyed.
  session.occupyWorkers([released = release_.get_future().share()] { released.wait(); });
}

AskedJobs::AskedJobs(CoreSession& session) : slot_(session, JobKind::renderTranscripts) {
  CoreSessionProbe::setRunning(session, std::nullopt);
  // With context_ as receiver, the connection ends with this object.
  QObject::connect(&session, &CoreSession::reportFollowedUp, &context_, [this](const JobReport& report) {
    kinds_ << QString::fromUtf8(jobKindName(report.kind));
  });
}

bool AskedJobs::wait(qsizetype count) const {
  return eventually([&] { return kinds_.size() >= count; });
}

// The spy has to exist before the scene, or a refresh that the pane asks for while it is created
// could go uncounted.
OverviewScene::OverviewScene(const ComposedApp& app, const QByteArray& body, QSize size)
    : session_(app.session()), refreshed_(&app.session(), &CoreSession::statusTaken),
      scene_(models + body + "\n}\n", size, modelsOf(app)) {}

// The count runs from the scene's creation, not from this call.
bool OverviewScene::awaitRefreshes(qsizetype count) {
  const bool landed = eventually([&] { return refreshed_.count() >= count; });
  scene_.settle();
  return landed;
}

void OverviewScene::show(const Snapshot& snapshot, const Config& config, std::vector<Warning> warnings) {
  CoreSessionProbe::show(session_, snapshot, config);
  CoreSessionProbe::setWarnings(session_, std::move(warnings));
  scene_.settle();
}

void OverviewScene::show(const Snapshot& snapshot) {
  ASSERT_TRUE(session_.config());
  show(snapshot, *session_.config(), session_.warnings());
}

void OverviewScene::addWarning(const Warning& warning) {
  auto warnings = session_.warnings();
  warnings.push_back(warning);
  CoreSessionProbe::setWarnings(session_, std::move(warnings));
  scene_.settle();
}

void OverviewScene::setRunning(std::optional<JobKind> kind) {
  CoreSessionProbe::setRunning(session_, kind);
  scene_.settle();
}

QString OverviewScene::text(const QString& name) const {
  const auto* item = scene_.item(name);
  return item ? item->property("text").toString() : QString();
}

bool OverviewScene::shows(const QString& name) const { return showsAll(scene_.item(name)); }

// Returns the inner "button" of a wrapping control, otherwise the item itself.
QQuickItem* OverviewScene::button(const QString& name) const {
  auto* item = scene_.item(name);
  if (!item) return nullptr;
  auto* inner = item->findChild<QQuickItem*>(QStringLiteral("button"));
  return inner ? inner : item;
}

void OverviewScene::click(const QString& name) {
  auto* target = button(name);
  ASSERT_NE(target, nullptr);
  ASSERT_TRUE(showsAll(target)) << name.toStdString();
  scene_.click(target);
  scene_.settle();
}

void OverviewTest::start(Environment more) {
  // Workers are released before their application goes, as they would otherwise still be blocked
  // while it is destroyed.
  held.reset();
  app.reset();
  use(startedModel(std::move(more)));
}

void OverviewTest::launch() {
  held.reset();
  app.reset();
  use(model(environment()));
  // Taken from app after use(), so the hold is on the session that stays.
  held.emplace(app.session());
}

void OverviewTest::finishLaunch() {
  // Listens before the workers are released, so the signal cannot slip by.
  QSignalSpy started(&app.controller(), &AppController::started);
  held.reset();
  ASSERT_TRUE(started.wait(5000));
}

void OverviewTest::startUnreadable() {
  std::filesystem::create_directories(home());
  writeFile(home() / "settings.json", "{ not json");
  start();
}

void OverviewTest::use(ComposedApp made) {
  app = std::move(made);
  app.mainWindow().setOpenWindowAction(
      [this](const std::string& window) { windowsOpened.push_back(window); });
  // Windows opened in an earlier application do not count for this one.
  windowsOpened.clear();
}

} // namespace velmora::test

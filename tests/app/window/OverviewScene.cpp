#include "OverviewScene.h"

#include <gtest/gtest.h>

#include <QQuickItem>

namespace velmora::test {

namespace {

const QByteArray fakeModel = R"(QtObject {
    id: fake

    property var calls: []
    function record(call) { calls = calls.concat([call]) }

    property string configError: ""
    property var config: null
    property bool coordinator: true
    property ListModel warnings: ListModel {}
    property var snapshot: null
    property string running: ""
    property bool stopPending: false
    property var passProgress: ({})
    property var importProgress: ({})
    property string importNote: ""
    property bool isImporting: false
    property var menuSummary: ({})
    property string message: ""
    property string nickname: ""
    property bool balanceRefreshing: false
    property string keyFieldRequest: ""
    property bool storageKeyFieldRequest: false

    function addWarning(kind, text, action, needsAttention) {
        warnings.append({ kind: kind, text: text, action: action, needsAttention: needsAttention,
                          provider: "" })
    }
    function providerName(provider) {
        return ({ elevenlabs: "ElevenLabs", anthropic: "Anthropic", openai: "OpenAI",
                  openrouter: "OpenRouter", local: "Local" })[provider] || ""
    }

    function refresh() { record("refresh") }
    function syncNow() { record("syncNow") }
    function retryFailed() { record("retryFailed") }
    function logIn() { record("logIn") }
    function logOut() { record("logOut") }
    function cancelJob(kind) { record("cancelJob " + kind) }
    function stopJob(kind) { record("stopJob " + kind) }
    function openMain(pane) { record("openMain " + pane) }
    function openArchive() { record("openArchive") }
    function openKeys(provider, edit) { record("openKeys " + provider + " " + edit) }
    function openStorageKey(edit) { record("openStorageKey " + edit) }
    function openNotificationSettings() { record("openNotificationSettings") }
    function openPrivacySettings(permission) { record("openPrivacySettings " + permission) }
    function refreshBalance() { record("refreshBalance") }
    function chooseAudioToImport() { record("chooseAudioToImport"); return false }
    function importAudio(urls) { record("importAudio " + urls.length) }
    function cancelImport() { record("cancelImport") }
}
)";

bool showsAll(const QQuickItem* item) {
  for (; item; item = item->parentItem())
    if (!item->isVisible()) return false;
  return true;
}

} // namespace

OverviewScene::OverviewScene(const QByteArray& body, QSize size)
    : scene_("Item {\n    anchors.fill: parent\n    property QtObject fake: " + fakeModel + body + "\n}\n",
             size) {}

QObject* OverviewScene::model() const { return scene_.property("fake").value<QObject*>(); }

void OverviewScene::set(const char* name, const QVariant& value) {
  EXPECT_TRUE(model()->setProperty(name, value)) << name;
  scene_.settle();
}

QVariant OverviewScene::get(const char* name) const { return model()->property(name); }

void OverviewScene::addWarning(const QString& kind, const QString& text, const QString& action,
                               bool needsAttention) {
  QMetaObject::invokeMethod(model(), "addWarning", Q_ARG(QVariant, kind), Q_ARG(QVariant, text),
                            Q_ARG(QVariant, action), Q_ARG(QVariant, needsAttention));
  scene_.settle();
}

QStringList OverviewScene::calls() const { return model()->property("calls").toStringList(); }

QString OverviewScene::text(const QString& name) const {
  const auto* item = scene_.item(name);
  return item ? item->property("text").toString() : QString();
}

bool OverviewScene::shows(const QString& name) const { return showsAll(scene_.item(name)); }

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

} // namespace velmora::test

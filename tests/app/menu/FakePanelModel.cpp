#include "FakePanelModel.h"

#include <gtest/gtest.h>

#include <QQmlComponent>

namespace velmora::test {

namespace {

// `record` assigns a new array instead of pushing into the old one, since a change inside a `var`
// property does not notify bindings. The nested recorder writes to the same list, so the order of
// its calls relative to the others is kept.
const QByteArray fakeModel = R"(
import QtQuick

QtObject {
    id: fake

    property var calls: []
    function record(call) { calls = calls.concat([call]) }

    property string configError: ""
    property var config: ({ dataDir: "~/Velmora" })
    property bool coordinator: true
    property ListModel warnings: ListModel {}
    property var snapshot: null
    property var menuSummary: ({ state: "reading", headline: "Reading\u2026", detail: "", progress: null })
    property string running: ""
    property bool stopPending: false
    // The update status, as the updates model names it.
    property var status: null
    property string message: ""
    property string keyFieldRequest: ""
    // What the import's file chooser answers.
    property bool importChosen: false

    property QtObject recorder: QtObject {
        property var text: null
        property bool isStarting: false
        property string message: ""
        property real level: 0
        function pause() { fake.record("recorder.pause") }
        function resume() { fake.record("recorder.resume") }
        function stop(end) { fake.record("recorder.stop " + end) }
    }

    function addWarning(kind, text, action, needsAttention, provider) {
        warnings.append({ kind: kind, text: text, action: action, needsAttention: needsAttention,
                          provider: provider })
    }

    function refresh() { record("refresh") }
    function syncNow() { record("syncNow") }
    function retryFailed() { record("retryFailed") }
    function logIn() { record("logIn") }
    function cancelJob(kind) { record("cancelJob " + kind) }
    function stopJob(kind) { record("stopJob " + kind) }
    function openMain(pane) { record("openMain " + pane) }
    function openArchive() { record("openArchive") }
    function openDownloadPage() { record("openDownloadPage") }
    function openKeys(provider, edit) { record("openKeys " + provider + " " + edit) }
    function openStorageKey(edit) { record("openStorageKey " + edit) }
    function openNotificationSettings() { record("openNotificationSettings") }
    function openPrivacySettings(permission) { record("openPrivacySettings " + permission) }
    function startRecording(mode) { record("startRecording " + mode) }
    function chooseAudioToImport() { record("chooseAudioToImport"); return importChosen }
}
)";

} // namespace

FakePanelModel::FakePanelModel(QQmlEngine& engine, QObject* parent) {
  QQmlComponent component(&engine);
  component.setData(fakeModel, QUrl());
  model_ = component.create();
  if (!model_) {
    ADD_FAILURE() << component.errorString().toStdString();
    // The test has already been marked as failed; an empty object keeps `model_` from being null
    // in the calls that follow.
    model_ = new QObject;
  }
  // The parent alone decides how long the object lives: the QML engine must not collect it while a
  // test still holds the pointer.
  QQmlEngine::setObjectOwnership(model_, QQmlEngine::CppOwnership);
  model_->setParent(parent);
}

QVariantMap FakePanelModel::asModels() const {
  QVariantMap models;
  // All four names lead to the same object, so whichever model a view calls through, the call
  // lands in the one list.
  for (const auto* name : {"status", "panel", "updates", "model"}) models.insert(name, asValue());
  return models;
}

QObject* FakePanelModel::recorder() const { return model_->property("recorder").value<QObject*>(); }

void FakePanelModel::addWarning(const QString& kind, const QString& text, const QString& action,
                                bool needsAttention, const QString& provider) {
  // A QML function with untyped parameters is exposed as taking `QVariant`s. Each argument has to
  // be passed as one, in the order the function declares them, or no matching method is found.
  QMetaObject::invokeMethod(model_, "addWarning", Q_ARG(QVariant, kind), Q_ARG(QVariant, text),
                            Q_ARG(QVariant, action), Q_ARG(QVariant, needsAttention),
                            Q_ARG(QVariant, provider));
}

QStringList FakePanelModel::calls() const { return model_->property("calls").toStringList(); }

// Lets a test drop what its setup recorded; later calls are appended to the empty list.
void FakePanelModel::clearCalls() { model_->setProperty("calls", QVariantList{}); }

} // namespace velmora::test

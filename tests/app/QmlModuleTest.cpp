#include <gtest/gtest.h>

#include <QDirIterator>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QStringList>
#include <QUrl>

namespace {

// Every view of the module, wherever it lies in the resources.
QStringList moduleViews() {
  QStringList views;
  QDirIterator it(QStringLiteral(":/Velmora"), {QStringLiteral("*.qml")}, QDir::Files,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) views << it.next();
  return views;
}

} // namespace

// The application and the tests load views as qrc:/Velmora/<file>, whichever
// folder of the sources holds them.
TEST(QmlModuleTest, EveryViewLiesAtTheModulesRootAndCompiles) {
  const QStringList views = moduleViews();
  ASSERT_FALSE(views.isEmpty());
  for (const auto& name : {"MainWindow.qml", "MenuPanel.qml", "ContentPickerDialog.qml"})
    EXPECT_TRUE(views.contains(QStringLiteral(":/Velmora/") + QLatin1String(name))) << name;

  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/"));
  for (const auto& path : views) {
    EXPECT_EQ(path.lastIndexOf(QLatin1Char('/')), QStringLiteral(":/Velmora").size()) << path.toStdString();
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc") + path));
    EXPECT_TRUE(component.isReady()) << path.toStdString() << ": " << component.errorString().toStdString();
  }
}

#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>

#include <vector>

namespace velmora::test {

// Takes the addresses the model hands to the desktop.
class OpenedUrls : public QObject {
  Q_OBJECT

public:
  explicit OpenedUrls(const QStringList& schemes);
  ~OpenedUrls() override;

  std::vector<QUrl> urls;

public Q_SLOTS:
  void open(const QUrl& url) { urls.push_back(url); }

private:
  QStringList schemes_;
};

} // namespace velmora::test

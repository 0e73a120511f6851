// Loaded into the application measured and into the reference window
// (LD_PRELOAD) by bench_app_start: tells when the first frame with the
// recordings list's rows was drawn. VELMORA_PROBE_OPEN names when the list
// is opened: "now" clicks the sidebar's Recordings row as soon as the
// window has it, a number of milliseconds clicks it that long after the
// process started, and "never" (or nothing) leaves the window as it opens.
// VELMORA_PROBE_OUT names the file that receives one line,
// "<click> <rows>": the monotonic times in nanoseconds of the click (0 when
// there was none) and of the end of the first frame whose list shows rows.
// With VELMORA_PROBE_SCROLL=1 the list is then scrolled from top to bottom,
// one page a frame, and the line goes on with "<pages> <slow> <processor>":
// the pages scrolled, those whose frame ended more than 16.7 ms after the
// last, and the process's processor time in nanoseconds over the scroll.

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::int64_t nanoseconds(clockid_t clock) {
  timespec now{};
  ::clock_gettime(clock, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::int64_t monotonicNs() { return nanoseconds(CLOCK_MONOTONIC); }

constexpr std::int64_t frameNs = 16'700'000;

QQuickItem* findItem(QQuickItem* under, const QString& name) {
  if (!under) return nullptr;
  if (under->objectName() == name && under->isVisible()) return under;
  for (auto* child : under->childItems())
    if (auto* found = findItem(child, name)) return found;
  return nullptr;
}

// The list shows rows: its delegates exist and it is on screen.
bool rowsShown(QQuickWindow& window) {
  auto* list = findItem(window.contentItem(), QStringLiteral("rows"));
  if (!list || list->property("count").toInt() <= 0) return false;
  const auto content = list->property("contentItem").value<QQuickItem*>();
  return content && !content->childItems().isEmpty();
}

void click(QQuickWindow& window, QQuickItem& item) {
  const QPointF centre = item.mapToScene({item.width() / 2, item.height() / 2});
  const QPointF global = window.mapToGlobal(centre.toPoint());
  QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton, {});
  QCoreApplication::sendEvent(&window, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton, {});
  QCoreApplication::sendEvent(&window, &release);
}

class Probe : public QObject {
public:
  Probe() : started_(monotonicNs()) {
    const char* open = std::getenv("VELMORA_PROBE_OPEN");
    const std::string when = open ? open : "never";
    if (when == "now")
      openAfterNs_ = 0;
    else if (when != "never")
      openAfterNs_ = std::stoll(when) * 1'000'000;
    connect(&poll_, &QTimer::timeout, this, &Probe::look);
    poll_.start(5);
  }

private:
  // Follows the frames of every window, then, when the list is to be
  // opened, looks for the row to click once it is time; stops looking when
  // there is nothing left to do, so that the process can idle.
  void look() {
    bool anyShown = false;
    for (auto* window : QGuiApplication::topLevelWindows()) {
      auto* quick = qobject_cast<QQuickWindow*>(window);
      if (!quick) continue;
      anyShown = anyShown || quick->isVisible();
      if (std::find(followed_.begin(), followed_.end(), quick) != followed_.end()) continue;
      followed_.emplace_back(quick);
      connect(
          quick, &QQuickWindow::frameSwapped, this, [this, quick] { frameDrawn(*quick); },
          Qt::DirectConnection);
    }
    if (!anyShown) return;
    if (openAfterNs_ < 0) return poll_.stop();
    const auto wait = started_ + openAfterNs_ - monotonicNs();
    if (wait > 0) return poll_.start(static_cast<int>(wait / 1'000'000) + 1);
    poll_.setInterval(5);
    // A row is clicked where it is drawn: once a frame is, and the row has its size.
    if (!framesDrawn_) return;
    for (const auto& window : followed_)
      if (auto* row = window && window->isVisible()
                          ? findItem(window->contentItem(), QStringLiteral("row_recordings"))
                          : nullptr;
          row && row->width() > 0 && row->height() > 0) {
        poll_.stop();
        clickedAt_ = monotonicNs();
        click(*window, *row);
        return;
      }
  }

  void frameDrawn(QQuickWindow& window) {
    framesDrawn_ = true;
    if (scrolling_) return scrolled(window);
    if (done_ || (openAfterNs_ >= 0 && clickedAt_ == 0) || !rowsShown(window)) return;
    done_ = true;
    drawnAt_ = monotonicNs();
    if (!scroll_) return report("");
    scrolling_ = true;
    scrollStartedAt_ = nanoseconds(CLOCK_PROCESS_CPUTIME_ID);
    lastFrameAt_ = drawnAt_;
    nextPage(window);
  }

  // A page was drawn: the next one, until the list's end is in sight.
  void scrolled(QQuickWindow& window) {
    // Frames that rows read meanwhile ask for are no pages.
    if (!pageAsked_) return;
    pageAsked_ = false;
    const auto now = monotonicNs();
    ++pages_;
    if (now - lastFrameAt_ > frameNs) ++slowPages_;
    lastFrameAt_ = now;
    auto* list = findItem(window.contentItem(), QStringLiteral("rows"));
    if (list && !list->property("atYEnd").toBool()) return nextPage(window);
    scrolling_ = false;
    const auto processor = nanoseconds(CLOCK_PROCESS_CPUTIME_ID) - scrollStartedAt_;
    report(" " + std::to_string(pages_) + " " + std::to_string(slowPages_) + " " + std::to_string(processor));
  }

  // Deferred to the event loop, as a wheel or a drag comes.
  void nextPage(QQuickWindow& window) {
    QTimer::singleShot(0, this, [this, target = QPointer(&window)] {
      auto* list = target ? findItem(target->contentItem(), QStringLiteral("rows")) : nullptr;
      if (!list) return;
      const auto y = list->property("contentY").toDouble() + list->height();
      list->setProperty("contentY", std::min(y, list->property("contentHeight").toDouble() +
                                                    list->property("originY").toDouble() - list->height()));
      pageAsked_ = true;
      target->update();
    });
  }

  void report(const std::string& more) const {
    if (const char* out = std::getenv("VELMORA_PROBE_OUT"))
      if (std::FILE* file = std::fopen(out, "w")) {
        std::fprintf(file, "%lld %lld%s\n", static_cast<long long>(clickedAt_),
                     static_cast<long long>(drawnAt_), more.c_str());
        std::fclose(file);
      }
  }

  std::int64_t started_;
  std::int64_t openAfterNs_ = -1;
  std::int64_t clickedAt_ = 0;
  std::int64_t drawnAt_ = 0;
  bool done_ = false;
  const bool scroll_ =
      std::getenv("VELMORA_PROBE_SCROLL") && std::string_view(std::getenv("VELMORA_PROBE_SCROLL")) == "1";
  bool scrolling_ = false;
  bool pageAsked_ = false;
  std::int64_t scrollStartedAt_ = 0;
  std::int64_t lastFrameAt_ = 0;
  long pages_ = 0;
  long slowPages_ = 0;
  bool framesDrawn_ = false;
  // Windows the program closes for good go from it.
  std::vector<QPointer<QQuickWindow>> followed_;
  QTimer poll_;
};

void startProbe() { new Probe(); }

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startProbe)
